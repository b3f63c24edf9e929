tessaryn_benchmark(TimelineBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline/TimelinePaintBenchmark.cpp
  LIBS Verdanel)
