# Shared build settings and helper functions.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# TESSARYN_SANITIZE: "", "address" (ASan + UBSan) or "thread" (TSan).
set(TESSARYN_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
# The fuzz targets join an AddressSanitizer build: every object carries the fuzzer's coverage
# instrumentation, so one set of libraries serves the tests and the fuzz targets alike.
option(TESSARYN_FUZZ "Build the libFuzzer targets as well (clang, with TESSARYN_SANITIZE=address)" OFF)
option(TESSARYN_BENCH "Build the benchmarks" ON)
# Thread checks (REALTIME, MAIN_THREAD ...: Audio/Realtime.h, Foundation/ThreadKind.h): on in every build
# but Release, where they compile out. Every target sees the setting, as the checks expand where they stand.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(_tessaryn_rt_checks_default OFF)
else()
  set(_tessaryn_rt_checks_default ON)
endif()
option(TESSARYN_RT_CHECKS "Abort when a function marked for a kind of thread runs on another"
  ${_tessaryn_rt_checks_default})
add_compile_definitions(TESSARYN_RT_CHECKS=$<BOOL:${TESSARYN_RT_CHECKS}>)

# Unity builds compile each target's sources together, in batches of TESSARYN_UNITY_BATCH files
# (0: all of a target's sources in one), so the headers they share are read and instantiated once
# per batch. Names file-local to a source (anonymous namespaces, statics) must then be unique
# within its target. When such names clash (two test files of one program each defining kRate or
# Sine, two kernels each with a kGuard), ./test compiles that target file by file, says so, and
# carries on. To fix it: take the helper from the target's shared header (DynamicsTestSupport.h,
# KernelMath.h, ...) if one has it, or else give the names a prefix of their file; build with
# -DTESSARYN_UNITY=ON to check. A source that must stay apart sets SKIP_UNITY_BUILD_INCLUSION.
# On by default: a plain build then compiles the same units as the test command's builds, which prove
# that they compile. Off compiles file by file (quicker rebuilds of one changed file).
option(TESSARYN_UNITY "Compile each target's sources in batches (full builds cost far less)" ON)
set(TESSARYN_UNITY_BATCH 0 CACHE STRING "Sources per unity batch (0: a whole target)")
set(TESSARYN_SEPARATE_TARGETS "" CACHE STRING "Targets compiled file by file in a unity build")
# Extra flags for the test programs only (and the header they share), after the build type's: a
# sanitizer build can compile the tests' own code unoptimised, as the sanitizers check the
# libraries under test and the test code is most of what is compiled.
set(TESSARYN_TEST_FLAGS "" CACHE STRING "Compiler flags added to the test programs")
# Extra flags, after the build type's, for the code whose tests, fuzz targets or JACK clients (which
# must meet the server's cycles) need its speed (tessaryn_optimised): a sanitizer build can compile
# the rest unoptimised, which the sanitizers check as well and which costs far less to compile.
set(TESSARYN_OPTIMISED_FLAGS "" CACHE STRING "Compiler flags added to the targets named by tessaryn_optimised")
function(tessaryn_optimised)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${TESSARYN_OPTIMISED_FLAGS})
  endforeach()
endfunction()
if(TESSARYN_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TESSARYN_UNITY_BATCH})
endif()

# Rebuilds on a machine that built before reuse its compiler cache.
find_program(TESSARYN_CCACHE ccache)
if(TESSARYN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TESSARYN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TESSARYN_CCACHE})
endif()

include(CTest)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 (a plain Release build) warns inside its own library's string concatenation,
  # copies and vector growth, with sizes near 2^63 that no path reaches and vectors it takes for
  # uninitialised inside arrays of aggregates (later releases no longer do). The sanitizer build
  # checks every access at run time.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict> $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overflow>
                      $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overread> $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds>
                      $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
endif()
if(TESSARYN_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A unity batch includes its sources, so GCC takes a class beside a file-local type in the same
  # source for a header's class that leaks that type; it is not one.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
# Calls and vtable entries that stay inside one of our libraries bind when it is linked rather than
# through a symbol search at every program start (no library of ours relies on replacing another's
# functions; data such as shared statics still binds once per process).
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-Bsymbolic-functions")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-Bsymbolic-functions")
# Assertions stay on in every build: interface preconditions rely on them.
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")

if(TESSARYN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TESSARYN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The sanitizer cannot model standalone fences, which the seqlocks use on purpose.
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
endif()
if(TESSARYN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT TESSARYN_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "TESSARYN_FUZZ needs clang and TESSARYN_SANITIZE=address")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The test programs' own code is never fuzzed: it compiles without the coverage counters.
  set(_tessaryn_test_coverage -fno-sanitize=fuzzer-no-link)
endif()

# The linker. Links are many (a program per test), and mold or lld link faster than
# GNU ld; but the unwinder finds a function's unwind entry through a search table the linker writes,
# and compilers emit entries of no length for code that compiles to nothing (GCC for the empty cold
# part of a function it split), starting where the next function does. lld (14 and 16) keeps one
# table entry per address, the first: when that is the empty one, an exception thrown from or through
# the next function finds no handler and ends the program. So a fast linker is used only when the
# program of cmake/Unwind/ColdThrow.cpp, linked with it, catches its exceptions; otherwise the
# toolchain's own linker (GNU ld leaves empty entries out). TESSARYN_LINKER names one outright.
set(TESSARYN_LINKER "" CACHE STRING "Linker for -fuse-ld (empty: mold or lld if it passes the unwind check, else the default)")
if(TESSARYN_LINKER)
  set(_tessaryn_linker ${TESSARYN_LINKER})
elseif(DEFINED CACHE{TESSARYN_CHECKED_LINKER})
  set(_tessaryn_linker ${TESSARYN_CHECKED_LINKER})
else()
  set(_tessaryn_linker "")
  foreach(candidate mold lld)
    find_program(TESSARYN_LD_${candidate} ld.${candidate})
    if(NOT TESSARYN_LD_${candidate})
      continue()
    endif()
    try_run(unwind_run unwind_compiled ${CMAKE_BINARY_DIR}/CMakeFiles/UnwindCheck-${candidate}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/Unwind/ColdThrow.cpp
      COMPILE_DEFINITIONS -DUNWINDCHECK_PROGRAM
      LINK_OPTIONS -fuse-ld=${candidate}
      CXX_STANDARD 20
      COMPILE_OUTPUT_VARIABLE unwind_output)
    if(unwind_compiled AND unwind_run EQUAL 0)
      set(_tessaryn_linker ${candidate})
      break()
    endif()
    message(STATUS "Not linking with ${candidate}: the unwinder misses functions in what it links")
  endforeach()
  set(TESSARYN_CHECKED_LINKER "${_tessaryn_linker}" CACHE INTERNAL "Linker that passed the unwind check")
endif()
if(_tessaryn_linker)
  add_link_options(-fuse-ld=${_tessaryn_linker})
  # mold otherwise finishes in a process of its own after the link returns, where the build's
  # accounting of processor time misses it.
  if(_tessaryn_linker STREQUAL "mold")
    add_link_options(-Wl,--no-fork)
  endif()
  message(STATUS "Linking with ${_tessaryn_linker}")
else()
  message(STATUS "Linking with the toolchain's default linker")
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# The test framework's headers are compiled once and shared by every test program.
# Qt asks its users for -fPIC, where executables would get -fPIE: every test program and the
# header they share compile with -fPIC, so the one header serves tests with and without Qt; and
# with -pthread, which some libraries' flags bring (Clang refuses the header if it differs).
file(WRITE ${CMAKE_BINARY_DIR}/test-pch-main.cpp "int main() { return 0; }\n")
add_executable(TessarynTestPch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/test-pch-main.cpp)
target_link_libraries(TessarynTestPch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
target_compile_options(TessarynTestPch PRIVATE -fPIC -pthread ${_tessaryn_test_coverage} ${TESSARYN_TEST_FLAGS})
target_precompile_headers(TessarynTestPch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <cmath> <cstdint> <cstring> <functional>
  <map> <memory> <string> <thread> <vector>)

# tessaryn_include_root(NAME FOLDER): a library whose sources sit in a folder not named after it
# (Frameworks/Document/Sources) is still included by its name ("Document/CAudioSection.h"): the
# include folder ${TESSARYN_INCLUDE_DIR}/NAME holds one link, NAME, to FOLDER, made at configure time.
set(TESSARYN_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
function(tessaryn_include_root name folder)
  file(MAKE_DIRECTORY ${TESSARYN_INCLUDE_DIR}/${name})
  file(CREATE_LINK ${folder} ${TESSARYN_INCLUDE_DIR}/${name}/${name} RESULT failed SYMBOLIC)
  if(failed)
    message(FATAL_ERROR "Cannot link ${TESSARYN_INCLUDE_DIR}/${name}/${name} to ${folder}: ${failed}")
  endif()
endfunction()

# tessaryn_library(NAME [SHARED|STATIC|INTERFACE] SOURCES ... PUBLIC_INCLUDE dirs... LIBS ... PRIVATE_LIBS ...)
function(tessaryn_library name)
  cmake_parse_arguments(ARG "SHARED;STATIC;INTERFACE;MODULE" "" "SOURCES;PUBLIC_INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_PUBLIC_INCLUDE})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  set(kind SHARED)
  if(ARG_STATIC)
    set(kind STATIC)
  elseif(ARG_MODULE)
    set(kind MODULE)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# tessaryn_test(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [OWN_ENTRY ENTRY FILTER [ENTRY FILTER]...])
# One GoogleTest executable, run through CTest. The label "tsan" also runs it
# in the ThreadSanitizer build. OWN_ENTRY runs the tests each FILTER names (a gtest filter) as a CTest
# entry of their own, ENTRY, and the others as NAME: tests that need a part some machines lack
# (an ALSA sequencer) are then the only ones shown as skipped there, and long tests each have the
# whole timeout, however long they wait for their turn at a machine-wide resource.
function(tessaryn_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;OWN_ENTRY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # No test declares a Qt meta-object: scanning its sources for one would only cost a step per program.
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} TestSupport GTest::gtest GTest::gmock TestMain Threads::Threads)
  target_compile_options(${name} PRIVATE -fPIC -pthread ${_tessaryn_test_coverage} ${TESSARYN_TEST_FLAGS})
  target_precompile_headers(${name} REUSE_FROM TessarynTestPch)
  set(entries ${name})
  set(own_filters "")
  set(own ${ARG_OWN_ENTRY})
  while(own)
    list(POP_FRONT own entry filter)
    add_test(NAME ${entry} COMMAND ${name} --gtest_filter=${filter})
    list(APPEND entries ${entry})
    list(APPEND own_filters ${filter})
  endwhile()
  if(own_filters)
    list(JOIN own_filters ":" own_filters)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${own_filters})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A program that skipped tests (for what the machine lacks) says so in its last line (TestMain.cpp):
  # ctest shows it as skipped, not passed.
  set_tests_properties(${entries} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSARYN_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESSARYN_BINARY_DIR=${CMAKE_BINARY_DIR}"
    SKIP_REGULAR_EXPRESSION "tests were skipped for what this machine lacks")
  # Tests with a private JACK server run one at a time: two servers starting together on one
  # machine now and then leave a client unable to connect its port.
  if("JackTestServer" IN_LIST ARG_LIBS OR "JackMIDIPeer" IN_LIST ARG_LIBS)
    set_tests_properties(${entries} PROPERTIES RESOURCE_LOCK jack-server)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${entries} PROPERTIES LABELS "${ARG_LABELS}")
    if("tsan" IN_LIST ARG_LABELS)
      set_property(GLOBAL APPEND PROPERTY TESSARYN_TSAN_TARGETS ${name})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSARYN_TEST_TARGETS ${name})
endfunction()

# tessaryn_widget_test(NAME SOURCES ... LIBS ... [INCLUDES ...] [LABELS ...] [TIMEOUT s]
#                      [WINDOW_PROGRAM TARGET DEFINITION])
# A test of Qt widgets on the offscreen platform, with the widgets' application environment and the
# UI test support. WINDOW_PROGRAM: the test also drives the program TARGET in a real window
# on a virtual X server and finds it through the compile definition DEFINITION; its time limit is
# then at least 600 s, only a guard against a hang beyond what its server and programs may take to
# start on a loaded machine.
function(tessaryn_widget_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;INCLUDES;LABELS;WINDOW_PROGRAM" ${ARGN})
  set(ui_tests ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  set(sources ${ui_tests}/ApplicationEnvironment.cpp)
  if(ARG_WINDOW_PROGRAM)
    list(APPEND sources ${ui_tests}/XvfbServer.cpp)
    if(NOT ARG_TIMEOUT OR ARG_TIMEOUT LESS 600)
      set(ARG_TIMEOUT 600)
    endif()
  endif()
  set(options)
  if(ARG_TIMEOUT)
    list(APPEND options TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_LABELS)
    list(APPEND options LABELS ${ARG_LABELS})
  endif()
  tessaryn_test(${name} SOURCES ${sources} ${ARG_SOURCES} LIBS ${ARG_LIBS} ${options})
  if(NOT TARGET ${name})
    return()
  endif()
  target_include_directories(${name} PRIVATE ${ui_tests} ${ARG_INCLUDES})
  if(ARG_WINDOW_PROGRAM)
    list(GET ARG_WINDOW_PROGRAM 0 program)
    list(GET ARG_WINDOW_PROGRAM 1 definition)
    add_dependencies(${name} ${program})
    target_compile_definitions(${name} PRIVATE ${definition}="$<TARGET_FILE:${program}>")
    # The program inherits it: the X platform's libraries keep buffers to the end.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/lsan.supp"
      "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${ui_tests}/asan-x11.supp")
  endif()
endfunction()

# tessaryn_benchmark(NAME SOURCES ... LIBS ...)
function(tessaryn_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TESSARYN_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  # The benchmarks' shared helpers are included from bench/, as the libraries' headers are from their roots.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  # Their main, in a library that a program with a main of its own leaves out (that main runs its benchmarks
  # through bench/BenchmarkMain.h too): a benchmark that ends in an error fails the program.
  if(NOT TARGET tessaryn_benchmark_main)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/bench/BenchmarkMain.cpp CONTENT
      "#include \"BenchmarkMain.h\"\n\nint main(int argc, char** argv) { return benchsupport::runBenchmarks(argc, argv); }\n")
    add_library(tessaryn_benchmark_main STATIC ${CMAKE_BINARY_DIR}/bench/BenchmarkMain.cpp)
    target_include_directories(tessaryn_benchmark_main PRIVATE ${PROJECT_SOURCE_DIR}/bench)
    target_link_libraries(tessaryn_benchmark_main PUBLIC benchmark::benchmark)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark tessaryn_benchmark_main)
  set_property(GLOBAL APPEND PROPERTY TESSARYN_BENCH_TARGETS ${name})
endfunction()

# tessaryn_link_library_objects(TARGET LIBRARIES ...): the program TARGET carries the code of our LIBRARIES
# itself, linked from the objects their shared libraries are made of (nothing is compiled twice), with their
# include folders and whatever else they link. A program that starts, does one job and ends then spends far
# less on starting: no libraries to find, map and relocate one by one, and none of the pages that costs. Every
# library of ours that those link, static ones too, must be among LIBRARIES, so that none is loaded beside its
# own copy.
function(tessaryn_link_library_objects target)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  foreach(library IN LISTS ARG_LIBRARIES)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_DEFINITIONS>)
    get_target_property(links ${library} LINK_LIBRARIES)
    if(NOT links)
      set(links "") # a library that links nothing
    endif()
    foreach(link IN LISTS links)
      if(link IN_LIST ARG_LIBRARIES)
        continue()
      endif()
      if(TARGET ${link})
        get_target_property(kind ${link} TYPE)
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported AND kind MATCHES "^(SHARED|STATIC)_LIBRARY$")
          message(FATAL_ERROR "${target}: ${library} links our library ${link}, which is not among its objects")
        endif()
      elseif(link MATCHES "::")
        # Imported targets are seen only in the folder that found them.
        message(FATAL_ERROR "${target}: ${library} links ${link}; find it in this folder too (pkg_check_modules)")
      endif()
      target_link_libraries(${target} PRIVATE ${link})
    endforeach()
  endforeach()
  if(NOT TESSARYN_SANITIZE)
    # Nothing left to relocate at start either, and the standard library's code is the program's own.
    target_link_options(${target} PRIVATE -no-pie -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# tessaryn_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target with its seed corpus in fuzz/corpus/NAME.
function(tessaryn_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TESSARYN_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TESSARYN_FUZZ_TARGETS ${name})
endfunction()

# The targets a directory and those below it define.
function(_tessaryn_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tessaryn_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# tessaryn_cover_only_what_fuzzers_reach(FUZZERS ...): the fuzzer's coverage counters go into the code
# the fuzz targets link or load, whatever the path (libraries, their objects, what those link); every other
# library and program compiles without them, as nothing reads them there, and unoptimised code with
# them costs about half as much again to compile.
function(tessaryn_cover_only_what_fuzzers_reach)
  set(reached)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue target)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    get_target_property(sources ${target} SOURCES)
    # Modules a library loads at run time are among its dependencies.
    get_target_property(next ${target} MANUALLY_ADDED_DEPENDENCIES)
    foreach(item IN LISTS links interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      list(APPEND next ${item})
    endforeach()
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$")
        list(APPEND next ${CMAKE_MATCH_1})
      endif()
    endforeach()
    foreach(item IN LISTS next)
      if(TARGET ${item} AND NOT item IN_LIST reached)
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
          list(APPEND reached ${item})
          list(APPEND queue ${item})
        endif()
      endif()
    endforeach()
  endwhile()
  _tessaryn_targets_below(${PROJECT_SOURCE_DIR} all)
  foreach(target IN LISTS all)
    get_target_property(kind ${target} TYPE)
    if(kind MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
        AND NOT target IN_LIST reached AND NOT target IN_LIST ARGN)
      target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
  endforeach()
endfunction()

function(tessaryn_finish)
  foreach(target IN LISTS TESSARYN_SEPARATE_TARGETS)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
  get_property(tsan GLOBAL PROPERTY TESSARYN_TSAN_TARGETS)
  get_property(tests GLOBAL PROPERTY TESSARYN_TEST_TARGETS)
  get_property(benches GLOBAL PROPERTY TESSARYN_BENCH_TARGETS)
  get_property(fuzzers GLOBAL PROPERTY TESSARYN_FUZZ_TARGETS)
  add_custom_target(tsan_tests)
  if(tsan)
    add_dependencies(tsan_tests ${tsan})
  endif()
  add_custom_target(fuzzers)
  if(fuzzers)
    add_dependencies(fuzzers ${fuzzers})
    tessaryn_cover_only_what_fuzzers_reach(${fuzzers})
  endif()
  string(REPLACE ";" "\n" bench_list "${benches}")
  file(WRITE ${CMAKE_BINARY_DIR}/benchmarks.txt "${bench_list}\n")
  string(REPLACE ";" "\n" fuzz_list "${fuzzers}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${fuzz_list}\n")
endfunction()

# tessaryn_layer(NAME [FOLDERS ...] LIBS ... PRIVATE_LIBS ...): a shared library of every .cpp in the
# current folder and in the topic sub-folders FOLDERS names; its tests are declared by the Tests/*.cmake files beside it, so that
# several people can add code and tests to one layer without touching the same file.
macro(tessaryn_layer name)
  cmake_parse_arguments(LAYER "" "" "FOLDERS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(_layer_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(_folder IN LISTS LAYER_FOLDERS)
    list(APPEND _layer_globs ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/*.c)
  endforeach()
  file(GLOB _layer_sources CONFIGURE_DEPENDS ${_layer_globs})
  if(NOT _layer_sources)
    return()  # the layer has no code yet
  endif()
  tessaryn_library(${name} SHARED SOURCES ${_layer_sources}
    PUBLIC_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/..
    LIBS ${LAYER_LIBS} PRIVATE_LIBS ${LAYER_PRIVATE_LIBS})
  file(GLOB _layer_test_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cmake)
  foreach(_part IN LISTS _layer_test_parts)
    include(${_part})
  endforeach()
endmacro()
