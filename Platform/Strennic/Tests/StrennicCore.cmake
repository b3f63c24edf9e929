tessaryn_test(StrennicCoreTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/StrennicCoreTests.cpp LIBS StrennicCore)
