# The modulation kernels (AutoFilter, Tremolo, Phaser, modulated delay, Ensemble, Tiskel) against numpy/scipy
# models, over the effects' core alone: the program loads no window library.
tessaryn_test(HarnixModulationKernelTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AutoFilterKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TremoloPhaserKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModDelayKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnsembleTiskelKernelTests.cpp
  LIBS HarnixCore)
if(TARGET HarnixModulationKernelTests)
  target_compile_definitions(HarnixModulationKernelTests PRIVATE AUTOFILTER_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}"
    MODULATION_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  target_include_directories(HarnixModulationKernelTests PRIVATE ${PROJECT_SOURCE_DIR}/Frameworks)
  add_test(NAME HarnixModulationKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixModulationKernelTests>)
endif()
# The modulation shells: their controls and editors, and every shell through the shared effect suite.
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
