tessaryn_test(DocumentSongPeaksCacheTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SongPeaksCacheTests.cpp
  LIBS Document)
