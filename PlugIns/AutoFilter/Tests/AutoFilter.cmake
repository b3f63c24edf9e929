# The auto-filter unit, with its objects linked in: registering them at start-up is what loading the bundle does.
tessaryn_test(AutoFilterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutoFilterTests.cpp
  LIBS TessarynAutoFilterObjects AudioUnitTestHost)
if(TARGET AutoFilterTests)
  target_compile_definitions(AutoFilterTests PRIVATE AUTOFILTER_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
