# The modulation effects: their kernels' behaviour and every shell through the shared effect suite.
tessaryn_test(HarnixModulationTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AutoFilterTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixModulationTests)
  target_compile_definitions(HarnixModulationTests PRIVATE AUTOFILTER_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixModulationTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()
