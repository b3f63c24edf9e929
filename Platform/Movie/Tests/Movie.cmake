# Tests of the movie layer against movies the ffmpeg command makes at test time.
tessaryn_test(MovieTests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/MovieFixtures.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/MovieProbeAndDecodeTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/MovieSoundReplacerTests.cpp
  LIBS Movie)
