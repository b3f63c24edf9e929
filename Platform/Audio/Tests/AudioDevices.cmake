tessaryn_test(AudioConverterTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioConverterTests.cpp LIBS Audio)
# The device threads meet the control side here: these also run under ThreadSanitizer.
tessaryn_test(DeviceOutputUnitTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceOutputUnitTests.cpp LIBS Audio LABELS tsan)
pkg_check_modules(JACK IMPORTED_TARGET jack)
if(JACK_FOUND)
  tessaryn_test(JackOutputTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/JackOutputTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputDeviceProbeTests.cpp LIBS Audio JackTestServer PkgConfig::JACK LABELS tsan)
endif()
