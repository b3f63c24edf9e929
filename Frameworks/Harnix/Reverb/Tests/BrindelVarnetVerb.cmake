# The gated reverb and the two compact reverbs: their kernels against scipy models and decay measurements,
# and their shells through the shared effect suite.
tessaryn_test(HarnixBrindelVarnetVerbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrindelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/VarnetVerbTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixBrindelVarnetVerbTests)
  target_compile_definitions(HarnixBrindelVarnetVerbTests PRIVATE REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixBrindelVarnetVerbTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()
