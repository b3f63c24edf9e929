tessaryn_test(ZeltrixThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ThreadTests.cpp LIBS Zeltrix LABELS tsan)
