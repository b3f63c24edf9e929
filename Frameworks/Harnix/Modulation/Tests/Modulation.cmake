# The modulation effects: their kernels' behaviour against numpy/scipy models and every
# shell through the shared effect suite.
harnix_effect_test(HarnixModulationTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AutoFilterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulationSuite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TremoloPhaserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModDelayTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnsembleTiskelTests.cpp
  DEFINITIONS AUTOFILTER_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}" MODULATION_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}"
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks)

# The Ensemble's editor once in a real window, driven by real pointer input.
harnix_window_test(HarnixModulationWindowTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/EnsembleWindowTest.cpp)
