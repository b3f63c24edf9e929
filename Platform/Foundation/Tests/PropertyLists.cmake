tessaryn_test(FoundationPropertyListTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PropertyListTests.cpp ${CMAKE_CURRENT_LIST_DIR}/PropertyListSerializationTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegularFileTests.cpp
  LIBS Foundation PkgConfig::PLIST)
# Files saved whole or not at all, by processes that are killed part-way and by two at once.
tessaryn_test(FoundationReplacementFileTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplacementFileTests.cpp LIBS Foundation)
