# Tests of the tagging application's classes on Qt's offscreen platform, over loop files that
# the tests write.
set(_application_test_support
  ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaggingFixtures.cpp)
foreach(_test IN ITEMS TaggerSettings Document Startup)
  tessaryn_test(Application${_test}Tests
    SOURCES ${_application_test_support} ${CMAKE_CURRENT_LIST_DIR}/${_test}Tests.cpp
    LIBS TaggingApplication TestSupport)
  if(TARGET Application${_test}Tests)
    target_include_directories(Application${_test}Tests PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
    set_target_properties(Application${_test}Tests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    tessaryn_ship_wendrel_bundle(Application${_test}Tests)
  endif()
endforeach()
