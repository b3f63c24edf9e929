tessaryn_test(PlintheStringUtilityTests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Tests/StringUtilitiesTests.cpp LIBS Plinthe)
