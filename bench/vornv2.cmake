# The Noise Gate's kernel, host interface and wrapped unit per block, and the gate beside ffmpeg's agate.
if(TARGET VORNv2 AND NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(GATE_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(GATE_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(NoiseGateBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/vornv2/NoiseGateBenchmarks.cpp
      LIBS VORNv2 Harnix Audio PkgConfig::GATE_BENCH_SNDFILE)
  endif()
endif()
