# Tests of the movie side of the loop-media layer: movies as video sources with
# their sound, and the writer of a movie's new sound track.
pkg_check_modules(PLINTHE_MOVIES_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
tessaryn_test(PlintheMovieTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/Movie/Tests/MovieFixtures.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/MovieSourceTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/QTWriterTests.cpp
  LIBS Plinthe PkgConfig::PLINTHE_MOVIES_SNDFILE)
if(TARGET PlintheMovieTests)
  target_include_directories(PlintheMovieTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform)
endif()
