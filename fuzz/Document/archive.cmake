# Keyed-archive reader and the time-text parsers.
if(TESSARYN_FUZZ)
  tessaryn_fuzzer(fuzz_keyed_archive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/KeyedArchiveFuzzer.cpp
    LIBS Foundation)
  tessaryn_fuzzer(fuzz_time_texts
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/TimeTextFuzzer.cpp
    LIBS Document)
endif()

# The song reader, through the whole document model.
if(TESSARYN_FUZZ)
  tessaryn_fuzzer(fuzz_song_archive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/SongArchiveFuzzer.cpp
    LIBS Document)
endif()
