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
