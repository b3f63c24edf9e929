# The equalizers: their filter kernels against scipy models, the five- and three-band kernels, the
# Brosk EQ with its editor, and every EQ shell through the shared effect suite.
harnix_effect_test(HarnixEQTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FilterKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EQEffectTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FiveBandTests.cpp
  DEFINITIONS EQ_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

harnix_window_test(HarnixBroskEQWindowTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/BroskEQWindowTest.cpp)

tessaryn_test(HarnixEQConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BroskEQConcurrencyTests.cpp
  LIBS Harnix HarnixTestEffect
  LABELS tsan)
