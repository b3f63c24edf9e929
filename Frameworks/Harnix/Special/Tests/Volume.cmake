# The Volume effect's gain stage, over the effects' core alone: the program loads no window library.
tessaryn_test(HarnixVolumeKernelTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/VolumeKernelTests.cpp LIBS HarnixCore)
if(TARGET HarnixVolumeKernelTests)
  add_test(NAME HarnixVolumeKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixVolumeKernelTests>)
endif()
# The Volume effect's shell: its phase entries, and the effect through the shared effect suite.
tessaryn_test(HarnixVolumeTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VolumeTests.cpp
  LIBS Harnix HarnixEffectSuite)
