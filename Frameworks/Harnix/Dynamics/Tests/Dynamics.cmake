# The dynamics effects: their kernels' behaviour and every shell through the shared effect suite.
tessaryn_test(HarnixDynamicsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NoiseGateTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixDynamicsTests)
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixDynamicsTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()
