# Tests of the sources wired to real files: media sources opened from files,
# the shared media manager, the interface objects, read-ahead and peaks.
pkg_check_modules(PLINTHE_SOURCES_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
tessaryn_test(PlintheMediaSourceTests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/LoopFileTestSupport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/MediaSourceTests.cpp
  LIBS Plinthe PkgConfig::PLINTHE_SOURCES_SNDFILE
  LABELS tsan)
