# The equalizer kernels per block on noise and on silence, and a minute of noise through each beside sox and ffmpeg.
if(TARGET Harnix AND NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(EQ_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(EQ_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(EQBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/eq/EQBenchmarks.cpp
      LIBS Harnix PkgConfig::EQ_BENCH_SNDFILE)
  endif()
endif()
