tessaryn_test(StrennicViewTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/StrennicViewTests.cpp LIBS Strennic)
if(TARGET StrennicViewTests)
  target_include_directories(StrennicViewTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform)
  set_property(TEST StrennicViewTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
endif()
