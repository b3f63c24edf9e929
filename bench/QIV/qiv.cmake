tessaryn_benchmark(qiv_lookup_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qiv_lookup.cpp
  LIBS QIV)
