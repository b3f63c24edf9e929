# Property-list reader.
if(TESSARYN_FUZZ)
  tessaryn_fuzzer(fuzz_property_list
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/foundation_property_list.cpp
    LIBS Foundation)
endif()
