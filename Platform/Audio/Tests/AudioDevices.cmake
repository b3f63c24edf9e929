tessaryn_test(AudioConverterTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioConverterTests.cpp LIBS Audio)
