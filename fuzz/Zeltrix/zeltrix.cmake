# Time-code text parser: built from the few object-core sources it needs.
if(TESSARYN_FUZZ)
  tessaryn_fuzzer(fuzz_timecode_text
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/zeltrix_timecode_text.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Zeltrix/CTimeCode.cpp
            ${fuzz_object_core_sources})
  target_include_directories(fuzz_timecode_text PRIVATE ${CMAKE_SOURCE_DIR}/Platform)
endif()
