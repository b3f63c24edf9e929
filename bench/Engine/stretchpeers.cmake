# The stretching feeder beside SoundTouch, Rubber Band and sox on one drum loop, from memory and from its file;
# transient detection beside aubioonset; the pitched path's sound. The peers are linked into this benchmark
# only; without them it is left out.
if(TESSARYN_BENCH)
  pkg_check_modules(STRETCH_PEERS IMPORTED_TARGET soundtouch rubberband sndfile)
  if(STRETCH_PEERS_FOUND)
    tessaryn_benchmark(StretchPeersBenchmark
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretchpeers/StretchPeersBenchmark.cpp
              ${CMAKE_SOURCE_DIR}/Frameworks/Engine/Tests/StretchFeederRig.cpp
      LIBS Engine Plinthe Document TestSupport PkgConfig::STRETCH_PEERS)
  else()
    message(STATUS "StretchPeersBenchmark left out: SoundTouch, Rubber Band or libsndfile development files missing")
  endif()
endif()
