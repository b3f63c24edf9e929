# The distortion effects: their kernels' behaviour and every shell through the shared effect suite.
tessaryn_test(HarnixDistortionTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DistortionSuite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveShaperTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BitcrusherTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipDistortionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhaseDistortionTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixDistortionTests)
  # The dynamics tests' signals and mono runner serve here too.
  target_include_directories(HarnixDistortionTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../Dynamics/Tests)
  target_compile_definitions(HarnixDistortionTests PRIVATE DISTORTION_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}"
    DYNAMICS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}/../../Dynamics/Tests")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixDistortionTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()
