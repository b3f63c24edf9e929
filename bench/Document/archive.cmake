# Saving and loading a large song beside libplist parsing and writing the same archive, in this process.
pkg_check_modules(SONG_ARCHIVE_BENCH_PLIST IMPORTED_TARGET libplist-2.0)
if(SONG_ARCHIVE_BENCH_PLIST_FOUND)
  tessaryn_benchmark(SongArchiveBenchmarks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/SongArchiveBenchmarks.cpp
    LIBS Document PkgConfig::SONG_ARCHIVE_BENCH_PLIST)
endif()

# Saving songs of 1, 5 and 10 MB to a file as the host does: the time per MB stays flat.
tessaryn_benchmark(SongSaveScalingBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/SongSaveScalingBenchmarks.cpp
  LIBS Document)

# Opening songs of 1,000, 10,000 and 100,000 tempo points, rows or markers as the host does: the time per item
# stays flat.
tessaryn_benchmark(SongOpenScalingBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/SongOpenScalingBenchmarks.cpp
  LIBS Document TestSupport)
