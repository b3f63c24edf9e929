tessaryn_test(MIDIServicesTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/MIDIServicesTests.cpp LIBS MIDI)
# The sender and the MIDI thread meet clients here: these also run under ThreadSanitizer.
tessaryn_test(MIDIThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/MIDIThreadTests.cpp LIBS MIDI LABELS tsan)
# Real servers: a private JACK server started by the test; the ALSA sequencer where the machine has one.
pkg_check_modules(MIDI_TEST_JACK IMPORTED_TARGET jack)
pkg_check_modules(MIDI_TEST_RTMIDI IMPORTED_TARGET rtmidi)
if(MIDI_TEST_JACK_FOUND AND MIDI_TEST_RTMIDI_FOUND)
  # Another MIDI program on the JACK server, for these tests and the sync engine's.
  add_library(JackMIDIPeer STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/JackMIDIPeer.cpp)
  target_link_libraries(JackMIDIPeer PUBLIC MIDI Audio JackTestServer PkgConfig::MIDI_TEST_JACK GTest::gtest)
  tessaryn_test(MIDIServerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/MIDIServerTests.cpp
    LIBS JackMIDIPeer PkgConfig::MIDI_TEST_RTMIDI
    LABELS timed
    OWN_ENTRY MIDIServerAlsaSequencerTests AlsaSequencer.*)
endif()
