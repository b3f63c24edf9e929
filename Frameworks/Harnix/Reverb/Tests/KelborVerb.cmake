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
