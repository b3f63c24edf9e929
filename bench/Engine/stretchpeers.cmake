# The stretching feeder beside SoundTouch and Rubber Band, and transient detection beside aubio, all through
# the peers' libraries in this process; the pitched path's sound. The peers are linked into this benchmark
# only; without SoundTouch, Rubber Band or libsndfile it is left out, without aubio its detection rows are.
if(TESSARYN_BENCH)
  pkg_check_modules(STRETCH_PEERS IMPORTED_TARGET soundtouch rubberband sndfile)
  pkg_check_modules(STRETCH_PEERS_AUBIO IMPORTED_TARGET aubio)
  if(STRETCH_PEERS_FOUND)
    tessaryn_benchmark(StretchPeersBenchmark
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretchpeers/StretchPeersBenchmark.cpp
              ${CMAKE_SOURCE_DIR}/Frameworks/Engine/Tests/StretchFeederRig.cpp
      LIBS Engine Plinthe Document TestSupport PkgConfig::STRETCH_PEERS)
    if(TARGET StretchPeersBenchmark AND STRETCH_PEERS_AUBIO_FOUND)
      target_link_libraries(StretchPeersBenchmark PRIVATE PkgConfig::STRETCH_PEERS_AUBIO)
      target_compile_definitions(StretchPeersBenchmark PRIVATE TESSARYN_HAVE_AUBIO=1)
    endif()
  else()
    message(STATUS "StretchPeersBenchmark left out: SoundTouch, Rubber Band or libsndfile development files missing")
  endif()
endif()
