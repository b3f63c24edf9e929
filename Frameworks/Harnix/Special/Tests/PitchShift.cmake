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

