# Tests of the preview through the real engine (on the device without sound, and on a JACK
# server with its dummy driver), of saving, and of one whole session of the real program.
pkg_check_modules(APPLICATION_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# A test program of the tagging window over the real playback facade; extra sources and
# libraries follow the name.
function(tagging_window_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  tessaryn_test(${name}
    SOURCES
      ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
      ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TaggingFixtures.cpp
      ${ARG_SOURCES}
    LIBS TaggingApplication TestSupport PkgConfig::APPLICATION_SNDFILE ${ARG_LIBS}
    TIMEOUT 120)
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE
      ${PROJECT_SOURCE_DIR}/Platform/UI/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Middleman/Tests)
    set_target_properties(${name} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    tessaryn_ship_wendrel_bundle(${name})
  endif()
endfunction()

set(_playback_test_support
  ${CMAKE_CURRENT_LIST_DIR}/TaggingWindowFixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewRecording.cpp)
foreach(_test IN ITEMS Preview Save)
  tagging_window_test(Application${_test}Tests
    SOURCES ${_playback_test_support} ${CMAKE_CURRENT_LIST_DIR}/${_test}Tests.cpp
    LIBS MiddlemanPlaybackSong)
endforeach()

# The sound system is chosen once per process: JACK gets a program of its own.
if(TARGET JackTestServer)
  tagging_window_test(ApplicationPreviewJackTests
    SOURCES ${_playback_test_support} ${CMAKE_CURRENT_LIST_DIR}/PreviewJackTests.cpp
    LIBS MiddlemanPlaybackSong JackTestServer)
endif()

tagging_window_test(ApplicationProgramSessionTests
  SOURCES ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp ${CMAKE_CURRENT_LIST_DIR}/ProgramSessionTests.cpp)
if(TARGET ApplicationProgramSessionTests)
  add_dependencies(ApplicationProgramSessionTests tessaryn-loop-utility)
  target_compile_definitions(ApplicationProgramSessionTests PRIVATE
    TAGGING_PROGRAM="$<TARGET_FILE:tessaryn-loop-utility>")
  # The program inherits it: the X platform's libraries keep buffers to the end.
  set_property(TEST ApplicationProgramSessionTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
