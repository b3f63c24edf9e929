# The equalizers: their filter kernels against scipy models, the five- and three-band kernels, the
# Brosk EQ with its editor, and every EQ shell through the shared effect suite.
tessaryn_test(HarnixEQTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FilterKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EQEffectTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FiveBandTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixEQTests)
  target_compile_definitions(HarnixEQTests PRIVATE EQ_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixEQTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

tessaryn_test(HarnixBroskEQWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BroskEQWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
  LIBS Harnix StrennicHost
  TIMEOUT 120)
if(TARGET HarnixBroskEQWindowTest)
  target_include_directories(HarnixBroskEQWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests
    ${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Harnix/Tests)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST HarnixBroskEQWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()

tessaryn_test(HarnixEQConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BroskEQConcurrencyTests.cpp
  LIBS Harnix HarnixTestEffect
  LABELS tsan)
