# The pitch shifter: its kernel against the examples, a scipy model and the pitch of its output, and its shell
# through the shared effect suite.
tessaryn_test(HarnixPitchShiftTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PitchShiftTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixPitchShiftTests)
  target_compile_definitions(HarnixPitchShiftTests PRIVATE SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editor paints text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixPitchShiftTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

# The editor once in a real window, driven by real pointer input.
tessaryn_test(HarnixPitchShiftWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PitchShiftWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
  LIBS Harnix StrennicHost
  TIMEOUT 120)
if(TARGET HarnixPitchShiftWindowTest)
  target_include_directories(HarnixPitchShiftWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests
    ${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Harnix/Tests)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST HarnixPitchShiftWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
