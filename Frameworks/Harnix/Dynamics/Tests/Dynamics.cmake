# The dynamics effects: their kernels' behaviour and every shell through the shared effect suite.
set(harnix_dynamics_test_dir ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(HarnixDynamicsTests
  SOURCES ${harnix_dynamics_test_dir}/NoiseGateTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixDynamicsTests)
  target_compile_definitions(HarnixDynamicsTests PRIVATE HARNIX_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}/../../Tests")
endif()
