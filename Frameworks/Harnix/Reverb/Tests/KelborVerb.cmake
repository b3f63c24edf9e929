# The room reverbs: their kernel's reflections, decay and limits, and both shells through the shared
# effect suite.
harnix_effect_test(HarnixRoomReverbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KelborVerbKernelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/KelborVerbShellTests.cpp
  DEFINITIONS ROOM_REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

# KelborVerb's editor once in a real window, driven by real pointer input.
harnix_window_test(HarnixRoomReverbWindowTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KelborVerbWindowTest.cpp)
