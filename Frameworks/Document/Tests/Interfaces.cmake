tessaryn_test(DocumentInterfaceTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InterfaceSequenceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterfaceRowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterfaceSectionTests.cpp
  LIBS Document)
