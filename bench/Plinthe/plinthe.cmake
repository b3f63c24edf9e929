# Loop-file benchmarks: reading tags beside libsndfile, saving tags beside cp, loading a loop beside reading
# its file and beside libsoxr.
pkg_check_modules(PLINTHE_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(PLINTHE_BENCH_SOXR REQUIRED IMPORTED_TARGET soxr)
tessaryn_benchmark(plinthe_benchmarks
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/PlintheBenchmarks.cpp
  LIBS Plinthe PkgConfig::PLINTHE_BENCH_SNDFILE PkgConfig::PLINTHE_BENCH_SOXR)
