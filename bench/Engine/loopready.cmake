# From "loop selected" to the first stretched buffer, in this process and in a fresh one, and the whole job
# (load, stretch, write) as a program beside soundstretch doing the same as a program.
if(TESSARYN_BENCH AND NOT TESSARYN_FUZZ)
  pkg_check_modules(LOOP_READY_SNDFILE IMPORTED_TARGET sndfile)
  if(LOOP_READY_SNDFILE_FOUND)
    add_executable(tessaryn-loop-stretch ${CMAKE_CURRENT_LIST_DIR}/loopready/LoopStretchProgram.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/loopready/LoopRoad.cpp)
    target_link_libraries(tessaryn-loop-stretch PRIVATE Engine Document Plinthe Foundation)
    tessaryn_benchmark(LoopReadyBenchmark
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/loopready/LoopReadyBenchmark.cpp
              ${CMAKE_CURRENT_LIST_DIR}/loopready/LoopRoad.cpp
              ${CMAKE_SOURCE_DIR}/Frameworks/Engine/Tests/StretchFeederRig.cpp
      LIBS Engine Document Plinthe Foundation TestSupport PkgConfig::LOOP_READY_SNDFILE)
    target_compile_definitions(LoopReadyBenchmark
      PRIVATE TESSARYN_LOOP_STRETCH_PROGRAM="$<TARGET_FILE:tessaryn-loop-stretch>")
    add_dependencies(LoopReadyBenchmark tessaryn-loop-stretch)
    tessaryn_ship_wendrel_bundle(LoopReadyBenchmark)
    tessaryn_ship_wendrel_bundle(tessaryn-loop-stretch)
  endif()
endif()
