# The dynamics kernels per block, and beside sox's compand and ffmpeg's acompressor, deesser, alimiter, mcompand, adelay, stereotools, volume and astats.
if(NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(DYNAMICS_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(DYNAMICS_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(DynamicsBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/dynamics/DynamicsBenchmarks.cpp
      LIBS Harnix Audio PkgConfig::DYNAMICS_BENCH_SNDFILE)
  endif()
endif()
