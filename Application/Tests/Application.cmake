# Tests of the tagging application's classes on Qt's offscreen platform, over loop files that
# the tests write.
# application_test(NAME SOURCES ... [PROGRAM TARGET DEFINE NAME]): a test program of the application's
# classes. With PROGRAM it drives that program on a virtual X server and finds it through the
# compile definition DEFINE; otherwise it builds engine tracks and carries the mixer units' bundle.
function(application_test name)
  cmake_parse_arguments(ARG "" "PROGRAM;DEFINE" "SOURCES" ${ARGN})
  set(sources ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TaggingFixtures.cpp ${ARG_SOURCES})
  if(ARG_PROGRAM)
    tessaryn_widget_test(${name} SOURCES ${sources} LIBS TaggingApplication TestSupport
      TIMEOUT 120 WINDOW_PROGRAM ${ARG_PROGRAM} ${ARG_DEFINE})
  else()
    tessaryn_widget_test(${name} SOURCES ${sources} LIBS TaggingApplication TestSupport)
    tessaryn_ship_wendrel_bundle(${name})
  endif()
endfunction()

foreach(_test IN ITEMS TaggerSettings Document Startup WindowRules Window)
  application_test(Application${_test}Tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_test}Tests.cpp)
endforeach()

application_test(ApplicationPromptTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/PromptTests.cpp
  PROGRAM alert-program DEFINE ALERT_PROGRAM)
application_test(ApplicationProgramTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramTests.cpp
  PROGRAM tessaryn-loop-utility DEFINE TAGGING_PROGRAM)

# The tagging window once in a real window on a virtual X server, driven by xdotool; the program is built
# wherever its test is, the fuzzing build included.
add_executable(tagging-window
  ${CMAKE_CURRENT_LIST_DIR}/TaggingWindowProgram.cpp)
target_link_libraries(tagging-window PRIVATE TaggingApplication)
tessaryn_ship_wendrel_bundle(tagging-window)
application_test(ApplicationWindowScreenTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowScreenTests.cpp
  PROGRAM tagging-window DEFINE TAGGING_WINDOW_PROGRAM)
