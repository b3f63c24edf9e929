tessaryn_test(FoundationPropertyListTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PropertyListTests.cpp ${CMAKE_CURRENT_LIST_DIR}/PropertyListSerializationTests.cpp
  LIBS Foundation PkgConfig::PLIST)
