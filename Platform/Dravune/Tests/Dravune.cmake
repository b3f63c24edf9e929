tessaryn_test(DravuneTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DravuneTests.cpp
  LIBS Dravune UI TestSupport)
if(TARGET DravuneTests)
  target_include_directories(DravuneTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  set_target_properties(DravuneTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
