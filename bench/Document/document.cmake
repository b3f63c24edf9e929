tessaryn_benchmark(DocumentBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document/DocumentBenchmarks.cpp
  LIBS Document)
