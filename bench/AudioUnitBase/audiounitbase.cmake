tessaryn_benchmark(AudioUnitBaseBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audiounitbase/RenderBenchmarks.cpp
  LIBS AudioUnitBase)
