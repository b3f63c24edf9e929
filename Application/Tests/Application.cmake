# Tests of the tagging application's classes on Qt's offscreen platform, over loop files that
# the tests write.
set(_application_test_support
  ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaggingFixtures.cpp)
foreach(_test IN ITEMS TaggerSettings Document Startup WindowRules Window)
  tessaryn_test(Application${_test}Tests
    SOURCES ${_application_test_support} ${CMAKE_CURRENT_LIST_DIR}/${_test}Tests.cpp
    LIBS TaggingApplication TestSupport)
  if(TARGET Application${_test}Tests)
    target_include_directories(Application${_test}Tests PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
    set_target_properties(Application${_test}Tests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    tessaryn_ship_wendrel_bundle(Application${_test}Tests)
  endif()
endforeach()

tessaryn_test(ApplicationProgramTests
  SOURCES
    ${_application_test_support}
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramTests.cpp
  LIBS TaggingApplication TestSupport
  TIMEOUT 120)
if(TARGET ApplicationProgramTests)
  target_include_directories(ApplicationProgramTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  set_target_properties(ApplicationProgramTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  add_dependencies(ApplicationProgramTests tessaryn-loop-utility)
  target_compile_definitions(ApplicationProgramTests PRIVATE TAGGING_PROGRAM="$<TARGET_FILE:tessaryn-loop-utility>")
  # The program inherits it: the X platform's libraries keep buffers to the end.
  set_property(TEST ApplicationProgramTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()

# The tagging window once in a real window on a virtual X server, driven by xdotool.
if(NOT TESSARYN_FUZZ)
  add_executable(tagging-window
    ${CMAKE_CURRENT_LIST_DIR}/TaggingWindowProgram.cpp)
  target_link_libraries(tagging-window PRIVATE TaggingApplication)
  tessaryn_ship_wendrel_bundle(tagging-window)
endif()
tessaryn_test(ApplicationWindowScreenTests
  SOURCES
    ${_application_test_support}
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowScreenTests.cpp
  LIBS TaggingApplication TestSupport
  TIMEOUT 120)
if(TARGET ApplicationWindowScreenTests)
  target_include_directories(ApplicationWindowScreenTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  set_target_properties(ApplicationWindowScreenTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  add_dependencies(ApplicationWindowScreenTests tagging-window)
  target_compile_definitions(ApplicationWindowScreenTests PRIVATE
    TAGGING_WINDOW_PROGRAM="$<TARGET_FILE:tagging-window>")
  set_property(TEST ApplicationWindowScreenTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
