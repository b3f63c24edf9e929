# A program that plays only through the device without sound starts without the sound system's libraries.
tessaryn_test(AudioDeviceLoadingTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceLoadingTests.cpp LIBS Audio)
