tessaryn_benchmark(MixerCoreBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer_core/MixerRenderBenchmarks.cpp
  LIBS Mixer)
