# The modulation kernels per block at their worst-case settings, on noise and on silence, and
# each beside its nearest sox or ffmpeg effect on the same minute of audio.
if(NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(MODULATION_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(MODULATION_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(ModulationBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/modulation/ModulationBenchmarks.cpp
      LIBS Harnix PkgConfig::MODULATION_BENCH_SNDFILE)
  endif()
endif()
