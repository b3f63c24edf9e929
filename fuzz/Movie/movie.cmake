# The movie probe on arbitrary bytes: every container reader FFmpeg may try.
tessaryn_fuzzer(movie_probe_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Movie/MovieProbeFuzzer.cpp
  LIBS Movie)
