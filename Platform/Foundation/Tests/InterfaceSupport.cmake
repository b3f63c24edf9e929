tessaryn_test(FoundationInterfaceSupportTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InterfaceSupportTests.cpp
  LIBS Foundation)
tessaryn_test(FoundationUndoManagerTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UndoManagerTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ThreadKindTests.cpp
  LIBS Foundation)
