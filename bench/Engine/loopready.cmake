# From "loop selected" to the first stretched buffer, in this process and in a fresh one, and the whole job
# (load, stretch, write) as a program beside soundstretch doing the same as a program.
if(TESSARYN_BENCH AND NOT TESSARYN_FUZZ)
  pkg_check_modules(LOOP_READY_SNDFILE IMPORTED_TARGET sndfile)
  if(LOOP_READY_SNDFILE_FOUND)
    # A program of one job, as the peers it is measured against are: it carries the engine's code and what
    # that needs itself, in a folder of its own, with the bundle that goes with that.
    # The database library is linked in as well where its archive is installed: one library fewer to load
    # and relocate at every start.
    find_library(LOOP_STRETCH_SQLITE3_ARCHIVE NAMES libsqlite3.a)
    if(LOOP_STRETCH_SQLITE3_ARCHIVE AND NOT TESSARYN_SANITIZE)
      pkg_check_modules(SQLITE3 REQUIRED sqlite3)
      list(REMOVE_ITEM SQLITE3_STATIC_LIBRARIES sqlite3)
      add_library(PkgConfig::SQLITE3 STATIC IMPORTED)
      set_target_properties(PkgConfig::SQLITE3 PROPERTIES IMPORTED_LOCATION ${LOOP_STRETCH_SQLITE3_ARCHIVE}
                                                          INTERFACE_LINK_LIBRARIES "${SQLITE3_STATIC_LIBRARIES}")
    else()
      pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
    endif()
    pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
    add_executable(tessaryn-loop-stretch ${CMAKE_CURRENT_LIST_DIR}/loopready/LoopStretchProgram.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/loopready/LoopRoad.cpp)
    tessaryn_link_library_objects(tessaryn-loop-stretch
      LIBRARIES Engine Document Plinthe Movie Mixer AudioUnitBase Audio Foundation Zeltrix)
    set_target_properties(tessaryn-loop-stretch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/loopstretch)
    tessaryn_benchmark(LoopReadyBenchmark
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/loopready/LoopReadyBenchmark.cpp
              ${CMAKE_CURRENT_LIST_DIR}/loopready/LoopRoad.cpp
              ${CMAKE_SOURCE_DIR}/Frameworks/Engine/Tests/StretchFeederRig.cpp
      LIBS Engine Document Plinthe Foundation TestSupport PkgConfig::LOOP_READY_SNDFILE)
    target_compile_definitions(LoopReadyBenchmark
      PRIVATE TESSARYN_LOOP_STRETCH_PROGRAM="$<TARGET_FILE:tessaryn-loop-stretch>")
    add_dependencies(LoopReadyBenchmark tessaryn-loop-stretch)
    tessaryn_ship_wendrel_bundle(LoopReadyBenchmark)
    tessaryn_ship_wendrel_bundle(tessaryn-loop-stretch BARE)
  endif()
endif()
