# The auto-filter, tape delay and stereo delay kernels per block on noise and silence, and a minute
# of each beside its nearest sox and ffmpeg effect on the same file.
if(TARGET Harnix AND NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(FILTERDELAY_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(FILTERDELAY_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(FilterDelayBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/filterdelay/FilterDelayBenchmarks.cpp
      LIBS Harnix PkgConfig::FILTERDELAY_BENCH_SNDFILE)
  endif()
endif()
