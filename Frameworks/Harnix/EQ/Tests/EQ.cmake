# The equalizers: their filter kernels against scipy models, the five- and three-band kernels, the
# Brosk EQ with its editor, and every EQ shell through the shared effect suite.
tessaryn_test(HarnixEQTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FilterKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EQEffectTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FiveBandTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixEQTests)
  target_compile_definitions(HarnixEQTests PRIVATE EQ_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixEQTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()
