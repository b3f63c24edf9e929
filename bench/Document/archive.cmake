tessaryn_benchmark(SongArchiveBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/SongArchiveBenchmarks.cpp
  LIBS Document)
