# A program that reads only loop files starts without the movie codec libraries.
pkg_check_modules(PLINTHE_STARTUP_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
tessaryn_test(PlintheStartupTests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/LoopFileTestSupport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/CodecLoadingTests.cpp
  LIBS Plinthe PkgConfig::PLINTHE_STARTUP_SNDFILE)
