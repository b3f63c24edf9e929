# The room reverbs: their kernel's reflections, decay and limits over the effects' core alone (no window
# library loaded), and both shells through the shared effect suite.
tessaryn_test(HarnixRoomReverbKernelTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/KelborVerbKernelTests.cpp LIBS HarnixCore)
if(TARGET HarnixRoomReverbKernelTests)
  target_compile_definitions(HarnixRoomReverbKernelTests PRIVATE ROOM_REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME HarnixRoomReverbKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixRoomReverbKernelTests>)
endif()
harnix_effect_test(HarnixRoomReverbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KelborVerbShellTests.cpp
  DEFINITIONS ROOM_REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

# KelborVerb's editor once in a real window, driven by real pointer input.
harnix_window_test(HarnixRoomReverbWindowTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KelborVerbWindowTest.cpp)
