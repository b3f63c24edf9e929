# The gated reverb and compact reverb kernels per block on noise and silence, a minute of noise through
# each beside sox's reverb and ffmpeg's aecho, and their heaviest settings at 192 kHz stereo.
if(TARGET Harnix AND NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(GATED_REVERB_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(GATED_REVERB_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(BrindelVarnetVerbBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/brindel_varnetverb/BrindelVarnetVerbBenchmarks.cpp
      LIBS Harnix PkgConfig::GATED_REVERB_BENCH_SNDFILE)
  endif()
endif()
