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
