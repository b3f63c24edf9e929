# The delay effects: their kernels' behaviour and every shell through the shared effect suite.
tessaryn_test(HarnixDelayTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TapeDelayTests.cpp ${CMAKE_CURRENT_LIST_DIR}/StereoDelayTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixDelayTests)
  target_compile_definitions(HarnixDelayTests PRIVATE DELAY_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixDelayTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()
