tessaryn_test(DocumentTimeTextTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TimeTextsTests.cpp
  LIBS Document)
