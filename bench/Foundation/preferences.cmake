# Opening and writing preferences of 10,000 and 500,000 keys: the time per key stays flat.
tessaryn_benchmark(PreferencesBenchmarks SOURCES ${CMAKE_CURRENT_LIST_DIR}/PreferencesBenchmarks.cpp LIBS Foundation TestSupport)
