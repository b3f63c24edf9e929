tessaryn_benchmark(MixerUnitsBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer_units/UnitRenderBenchmarks.cpp
  LIBS Mixer)
