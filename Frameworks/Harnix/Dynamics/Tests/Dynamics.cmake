# The dynamics effects: their kernels' behaviour and every shell through the shared effect suite.
tessaryn_test(HarnixDynamicsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NoiseGateTests.cpp
  LIBS Harnix HarnixEffectSuite)
