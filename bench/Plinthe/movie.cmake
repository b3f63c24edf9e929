# Movie export's stream copy (pictures copied, sound track replaced) beside the
# ffmpeg command doing the same copy.
tessaryn_benchmark(movie_benchmarks
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/movie/MovieExportBenchmarks.cpp
  LIBS Plinthe)
