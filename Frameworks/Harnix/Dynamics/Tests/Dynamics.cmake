# The dynamics kernels' behaviour, over the effects' core alone: the program loads no window library.
tessaryn_test(HarnixDynamicsKernelTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NoiseGateKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeEsserKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LimiterKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MultibandTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompressorKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FennickKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TorvelleKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WidthBalanceKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LevelmeterKernelTests.cpp
  LIBS HarnixCore)
if(TARGET HarnixDynamicsKernelTests)
  target_compile_definitions(HarnixDynamicsKernelTests PRIVATE DYNAMICS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME HarnixDynamicsKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixDynamicsKernelTests>)
endif()
# The dynamics shells: their editors and settings, and every shell through the shared effect suite.
harnix_effect_test(HarnixDynamicsTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DynamicsSuite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoiseGateTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompressorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeEsserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LimiterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LevelmeterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FennickTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TorvelleTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MultibandShellTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WidthBalanceTests.cpp
  DEFINITIONS DYNAMICS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

# The render thread and the editors' main thread at work on one effect at once.
harnix_concurrency_test(HarnixDynamicsConcurrencyTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DynamicsConcurrencyTests.cpp)
