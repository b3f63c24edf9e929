# The room reverb's kernel per block on noise and on silence, beside sox's reverb and ffmpeg's aecho over
# a minute, and at 192 kHz.
if(TARGET Harnix AND NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(KELBORVERB_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(KELBORVERB_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(KelborVerbBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/kelborverb/KelborVerbBenchmarks.cpp
      LIBS Harnix PkgConfig::KELBORVERB_BENCH_SNDFILE)
  endif()
endif()
