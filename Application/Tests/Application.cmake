# Tests of the tagging application's classes on Qt's offscreen platform, over loop files that
# the tests write.
set(_application_test_support
  ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaggingFixtures.cpp)

# application_test(NAME SOURCES ... [PROGRAM TARGET DEFINE NAME]): a test program of the application's
# classes. With PROGRAM it drives that program on a virtual X server and finds it through the
# compile definition DEFINE; otherwise it builds engine tracks and carries the mixer units' bundle.
function(application_test name)
  cmake_parse_arguments(ARG "" "PROGRAM;DEFINE" "SOURCES" ${ARGN})
  if(ARG_PROGRAM)
    tessaryn_test(${name}
      SOURCES ${_application_test_support} ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp ${ARG_SOURCES}
      LIBS TaggingApplication TestSupport
      TIMEOUT 120)
  else()
    tessaryn_test(${name} SOURCES ${_application_test_support} ${ARG_SOURCES} LIBS TaggingApplication TestSupport)
  endif()
  if(NOT TARGET ${name})
    return()
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  set_target_properties(${name} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  if(NOT ARG_PROGRAM)
    tessaryn_ship_wendrel_bundle(${name})
    return()
  endif()
  add_dependencies(${name} ${ARG_PROGRAM})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINE}="$<TARGET_FILE:${ARG_PROGRAM}>")
  # The program inherits it: the X platform's libraries keep buffers to the end.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endfunction()

foreach(_test IN ITEMS TaggerSettings Document Startup WindowRules Window)
  application_test(Application${_test}Tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}Tests.cpp)
endforeach()

application_test(ApplicationProgramTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramTests.cpp
  PROGRAM tessaryn-loop-utility DEFINE TAGGING_PROGRAM)

# The tagging window once in a real window on a virtual X server, driven by xdotool.
if(NOT TESSARYN_FUZZ)
  add_executable(tagging-window
    ${CMAKE_CURRENT_LIST_DIR}/TaggingWindowProgram.cpp)
  target_link_libraries(tagging-window PRIVATE TaggingApplication)
  tessaryn_ship_wendrel_bundle(tagging-window)
endif()
application_test(ApplicationWindowScreenTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowScreenTests.cpp
  PROGRAM tagging-window DEFINE TAGGING_WINDOW_PROGRAM)
