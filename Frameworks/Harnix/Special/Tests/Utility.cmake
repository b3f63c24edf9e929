# The stereo spread, direction mixer, exciter, oscillator and sub-bass effects: their kernels against models and
# their shells through the shared effect suite.
tessaryn_test(HarnixUtilityEffectsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StereoSpreadTests.cpp ${CMAKE_CURRENT_LIST_DIR}/DirMixerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExciterTests.cpp ${CMAKE_CURRENT_LIST_DIR}/OscillatorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GrumbelTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixUtilityEffectsTests)
  target_compile_definitions(HarnixUtilityEffectsTests PRIVATE SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixUtilityEffectsTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

# Each of the stereo spread, exciter and sub-bass editors once in a real window, driven by real pointer input.
tessaryn_test(HarnixSpecialWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpecialWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PitchShiftWindowTest.cpp
  LIBS Harnix StrennicHost
  TIMEOUT 120)
if(TARGET HarnixSpecialWindowTest)
  target_include_directories(HarnixSpecialWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests
    ${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Harnix/Tests)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST HarnixSpecialWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
