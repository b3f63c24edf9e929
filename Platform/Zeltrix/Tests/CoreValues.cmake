tessaryn_test(ZeltrixCoreValueTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/CoreValueTests.cpp LIBS Zeltrix)
