tessaryn_test(DocumentSongMarkersAndTempoTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SongMarkersAndTempoTests.cpp
  LIBS Document)
