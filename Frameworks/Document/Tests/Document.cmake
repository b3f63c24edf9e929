tessaryn_test(DocumentModelTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SequenceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SectionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TempoMapTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RowPatternTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SongTests.cpp
  LIBS Document)
tessaryn_test(DocumentTempoMapConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TempoMapConcurrencyTests.cpp
  LIBS Document
  LABELS tsan)
