# The gated reverb and the two compact reverbs: their kernels against scipy models and decay measurements,
# and their shells through the shared effect suite.
tessaryn_test(HarnixGatedCompactReverbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrindelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/VarnetVerbTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixGatedCompactReverbTests)
  target_compile_definitions(HarnixGatedCompactReverbTests PRIVATE REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixGatedCompactReverbTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

# The render thread and the editor's thread at work on one reverb at once.
tessaryn_test(HarnixGatedCompactConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GatedCompactConcurrencyTests.cpp
  LIBS Harnix
  LABELS tsan)
if(TARGET HarnixGatedCompactConcurrencyTests)
  target_include_directories(HarnixGatedCompactConcurrencyTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../Tests)
endif()

# The two editors once each in a real window under Xvfb, driven by real pointer input.
tessaryn_test(HarnixGatedCompactWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GatedCompactWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
  LIBS Harnix StrennicHost
  TIMEOUT 120)
if(TARGET HarnixGatedCompactWindowTest)
  target_include_directories(HarnixGatedCompactWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests
    ${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Harnix/Tests)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST HarnixGatedCompactWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
