tessaryn_test(UITests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ApplicationEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventAndViewTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServicesTests.cpp
  LIBS UI TestSupport)
# Qt asks for position-independent code, which the shared precompiled test header is not.
if(TARGET UITests)
  set_target_properties(UITests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
