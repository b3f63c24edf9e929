# The spectral noise reducer and the spectral gate per block on noise and silence, and a minute of noise
# through each beside sox's noisered and ffmpeg's afftdn and afftfilt.
if(TARGET Harnix AND NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(SPECTRAL_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(SPECTRAL_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(SpectralEffectBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/spectral/SpectralEffectBenchmarks.cpp
      LIBS Harnix PkgConfig::SPECTRAL_BENCH_SNDFILE)
  endif()
endif()
