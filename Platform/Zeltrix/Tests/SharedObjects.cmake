tessaryn_test(ZeltrixSharedObjectTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/SharedObjectTests.cpp LIBS Zeltrix)
