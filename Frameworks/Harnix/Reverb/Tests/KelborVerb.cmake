# The room reverbs: their kernel's reflections, decay and limits, and both shells through the shared
# effect suite.
tessaryn_test(HarnixRoomReverbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KelborVerbKernelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/KelborVerbShellTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixRoomReverbTests)
  target_compile_definitions(HarnixRoomReverbTests PRIVATE ROOM_REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixRoomReverbTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

# KelborVerb's editor once in a real window, driven by real pointer input.
tessaryn_test(HarnixRoomReverbWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KelborVerbWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
  LIBS Harnix StrennicHost
  TIMEOUT 120)
if(TARGET HarnixRoomReverbWindowTest)
  target_include_directories(HarnixRoomReverbWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests
    ${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Harnix/Tests)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST HarnixRoomReverbWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
