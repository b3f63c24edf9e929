# The distortion kernels per block, and beside sox's overdrive and ffmpeg's acrusher and asoftclip.
if(NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(DISTORTION_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(DISTORTION_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(DistortionBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/distortion/DistortionBenchmarks.cpp
      LIBS Harnix Audio PkgConfig::DISTORTION_BENCH_SNDFILE)
  endif()
endif()
