# Fuzz target of the loop search: requests of any keywords, names and filters against a small
# index, checked against a plain reading of the same files; and tag texts and paths through the
# keyword vocabulary.
tessaryn_fuzzer(plinthe_search_request_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/search/PlintheSearchRequestFuzzer.cpp
  LIBS Plinthe)
