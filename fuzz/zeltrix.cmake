# Time-code text parser: built from the few object-core sources it needs.
if(TESSARYN_FUZZ)
  set(_zeltrix ${CMAKE_SOURCE_DIR}/Platform/Zeltrix)
  tessaryn_fuzzer(fuzz_timecode_text
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/zeltrix_timecode_text.cpp
            ${_zeltrix}/CTimeCode.cpp
            ${_zeltrix}/CString.cpp
            ${_zeltrix}/CException.cpp
            ${_zeltrix}/CSharedObject.cpp)
  target_include_directories(fuzz_timecode_text PRIVATE ${CMAKE_SOURCE_DIR}/Platform)
endif()
