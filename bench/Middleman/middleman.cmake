# The sequencer's tick with 32 rows, and the preroll from the call to the first cued beat.
if(TARGET Middleman)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MIDDLEMAN_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(MIDDLEMAN_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(MiddlemanSequencerBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/middleman/SequencerBenchmarks.cpp
      LIBS Middleman TestSupport PkgConfig::MIDDLEMAN_BENCH_SNDFILE)
    if(TARGET MiddlemanSequencerBenchmarks AND COMMAND tessaryn_ship_wendrel_bundle)
      tessaryn_ship_wendrel_bundle(MiddlemanSequencerBenchmarks)
    endif()
  endif()
endif()
