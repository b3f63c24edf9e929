tessaryn_test(AudioConverterTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioConverterTests.cpp LIBS Audio)
# The device threads meet the control side here: these also run under ThreadSanitizer.
tessaryn_test(DeviceOutputUnitTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceOutputUnitTests.cpp LIBS Audio LABELS tsan)
pkg_check_modules(JACK IMPORTED_TARGET jack)
if(JACK_FOUND)
  # Playing through a JACK server, the sound systems' outputs, and the server's clients as devices with inputs.
  tessaryn_test(JackDeviceTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/JackOutputTests.cpp ${CMAKE_CURRENT_LIST_DIR}/OutputDeviceProbeTests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/JackInputTests.cpp
    LIBS Audio JackTestServer PkgConfig::JACK LABELS tsan)
  # Its stand-in for libjack's activation is what the device module, loaded later, calls.
  target_link_options(JackDeviceTests PRIVATE "LINKER:--export-dynamic-symbol=jack_activate")
  target_link_libraries(JackDeviceTests PRIVATE ${CMAKE_DL_LIBS})
endif()
# Devices with both sides through scripted devices: properties, listeners, procedures, devices that come and go.
tessaryn_test(AudioHardwareTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioHardwareTests.cpp LIBS Audio LABELS tsan)
