# The dynamics effects: their kernels' behaviour and every shell through the shared effect suite.
tessaryn_test(HarnixDynamicsTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DynamicsSuite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoiseGateTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompressorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeEsserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LimiterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LevelmeterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FennickTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TorvelleTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MultibandTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MultibandShellTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WidthBalanceTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixDynamicsTests)
  target_compile_definitions(HarnixDynamicsTests PRIVATE DYNAMICS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixDynamicsTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

# The render thread and the editors' main thread at work on one effect at once.
tessaryn_test(HarnixDynamicsConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DynamicsConcurrencyTests.cpp
  LIBS Harnix
  LABELS tsan)
if(TARGET HarnixDynamicsConcurrencyTests)
  target_include_directories(HarnixDynamicsConcurrencyTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../Tests)
endif()
