# The loop search index over 10,000 tagged loop files: indexing from cold beside libsndfile
# opening the same files, and keyword searches beside the same query in plain SQL on the same
# index.
pkg_check_modules(SEARCH_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SEARCH_BENCH_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
tessaryn_benchmark(search_benchmarks
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/search/SearchIndexBenchmarks.cpp
  LIBS Plinthe PkgConfig::SEARCH_BENCH_SNDFILE PkgConfig::SEARCH_BENCH_SQLITE3)
