# Keyed-archive reader and the time-text parsers, built from the few sources they need.
if(TESSARYN_FUZZ)
  pkg_check_modules(ARCHIVE_FUZZ_PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
  set(_foundation ${CMAKE_SOURCE_DIR}/Platform/Foundation)
  tessaryn_fuzzer(fuzz_keyed_archive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/KeyedArchiveFuzzer.cpp
            ${fuzz_property_list_sources}
            ${_foundation}/KeyedArchiver.cpp
            ${_foundation}/KeyedUnarchiver.cpp
    LIBS PkgConfig::ARCHIVE_FUZZ_PLIST)
  target_include_directories(fuzz_keyed_archive PRIVATE ${CMAKE_SOURCE_DIR}/Platform)
  tessaryn_fuzzer(fuzz_time_texts
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/TimeTextFuzzer.cpp
            ${CMAKE_SOURCE_DIR}/Frameworks/Document/Sources/TimeTexts.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Zeltrix/CTimeCode.cpp
            ${fuzz_object_core_sources})
  target_include_directories(fuzz_time_texts PRIVATE ${CMAKE_SOURCE_DIR}/Platform ${TESSARYN_INCLUDE_DIR}/Document)
endif()

# The song reader, through the whole document model.
if(TESSARYN_FUZZ)
  tessaryn_fuzzer(fuzz_song_archive
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive/SongArchiveFuzzer.cpp
    LIBS Document)
endif()
