tessaryn_test(DocumentSongArchiveTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SongArchiveTests.cpp
  LIBS Document)
