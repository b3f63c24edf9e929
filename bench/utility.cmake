# The stereo spread, direction mixer and exciter kernels per block on noise and silence, and a minute
# of noise through each beside its nearest sox and ffmpeg effects.
if(TARGET Harnix AND NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(UTILITY_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(UTILITY_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(UtilityEffectBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/utility/UtilityEffectBenchmarks.cpp
      LIBS Harnix PkgConfig::UTILITY_BENCH_SNDFILE)
  endif()
endif()
