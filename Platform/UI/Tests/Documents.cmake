tessaryn_test(UIDocumentTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ApplicationEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentTests.cpp
  LIBS UI TestSupport)
if(TARGET UIDocumentTests)
  set_target_properties(UIDocumentTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
