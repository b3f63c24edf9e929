tessaryn_benchmark(MixerGraphBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer_graphs/MixerGraphBenchmarks.cpp
  LIBS Mixer)
