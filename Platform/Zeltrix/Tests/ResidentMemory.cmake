tessaryn_test(ZeltrixResidentMemoryTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ResidentMemoryTests.cpp LIBS Zeltrix)
