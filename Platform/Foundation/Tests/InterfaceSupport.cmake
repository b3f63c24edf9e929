tessaryn_test(FoundationInterfaceSupportTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InterfaceSupportTests.cpp
  LIBS Foundation)
