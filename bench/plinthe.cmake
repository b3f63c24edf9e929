# Loop-file benchmarks: reading tags beside libsndfile, saving tags beside cp.
pkg_check_modules(PLINTHE_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
tessaryn_benchmark(plinthe_benchmarks
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PlintheBenchmarks.cpp
  LIBS Plinthe PkgConfig::PLINTHE_BENCH_SNDFILE)
