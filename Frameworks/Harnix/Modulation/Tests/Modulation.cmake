# The modulation effects: their kernels' behaviour against numpy/scipy models and every
# shell through the shared effect suite.
tessaryn_test(HarnixModulationTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AutoFilterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulationSuite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TremoloPhaserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModDelayTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnsembleTiskelTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixModulationTests)
  target_compile_definitions(HarnixModulationTests PRIVATE AUTOFILTER_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}"
    MODULATION_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  target_include_directories(HarnixModulationTests PRIVATE ${PROJECT_SOURCE_DIR}/Frameworks/Harnix/Tests)
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixModulationTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

# The Ensemble's editor once in a real window, driven by real pointer input.
tessaryn_test(HarnixModulationWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EnsembleWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
  LIBS Harnix StrennicHost
  TIMEOUT 120)
if(TARGET HarnixModulationWindowTest)
  target_include_directories(HarnixModulationWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests
    ${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Harnix/Tests)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST HarnixModulationWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
