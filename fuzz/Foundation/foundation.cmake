# Property-list reader: built from its own sources so the fuzz build compiles nothing else of Foundation.
if(TESSARYN_FUZZ)
  pkg_check_modules(FUZZ_PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
  tessaryn_fuzzer(fuzz_property_list
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/foundation_property_list.cpp ${fuzz_property_list_sources}
    LIBS PkgConfig::FUZZ_PLIST)
  target_include_directories(fuzz_property_list PRIVATE ${CMAKE_SOURCE_DIR}/Platform)
endif()
