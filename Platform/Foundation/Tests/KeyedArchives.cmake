tessaryn_test(FoundationKeyedArchiveTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyedArchiverTests.cpp
  LIBS Foundation)
