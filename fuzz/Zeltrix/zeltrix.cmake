# Time-code text parser.
if(TESSARYN_FUZZ)
  tessaryn_fuzzer(fuzz_timecode_text
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/zeltrix_timecode_text.cpp
    LIBS Zeltrix)
endif()
