# Exports of a song through the real engine and mixer into AIFF files and a movie.
tessaryn_test(MiddlemanExportTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/Movie/Tests/MovieFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportTests.cpp
  LIBS MiddlemanPlaybackSong
  TIMEOUT 600)
if(TARGET MiddlemanExportTests)
  target_include_directories(MiddlemanExportTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform)
  tessaryn_ship_wendrel_bundle(MiddlemanExportTests)
  # Not about MIDI: the in-process MIDI loopback, whatever MIDI the machine offers.
  set_property(TEST MiddlemanExportTests APPEND PROPERTY ENVIRONMENT TESSARYN_MIDI_BACKEND=loopback)
endif()
# The export's writer thread on its own, fed from a thread marked as the render thread.
tessaryn_test(MiddlemanExportWriterTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExportWriterThreadTests.cpp
  LIBS Middleman
  LABELS tsan)
