tessaryn_test(ZeltrixStringTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/StringTests.cpp LIBS Zeltrix)
