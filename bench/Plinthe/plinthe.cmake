# Loop-file benchmarks: reading tags beside libsndfile, saving tags in this process and, as a program of its
# own, beside cp and sync, loading a loop beside reading its file and beside libsoxr.
pkg_check_modules(PLINTHE_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(PLINTHE_BENCH_SOXR REQUIRED IMPORTED_TARGET soxr)
if(TESSARYN_BENCH AND NOT TESSARYN_FUZZ)
  add_executable(tessaryn-plinthe-task ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/tasks/PlintheTaskProgram.cpp)
  target_link_libraries(tessaryn-plinthe-task PRIVATE Plinthe)
endif()
tessaryn_benchmark(plinthe_benchmarks
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/PlintheBenchmarks.cpp
  LIBS Plinthe PkgConfig::PLINTHE_BENCH_SNDFILE PkgConfig::PLINTHE_BENCH_SOXR)
if(TARGET plinthe_benchmarks)
  target_compile_definitions(plinthe_benchmarks
    PRIVATE TESSARYN_PLINTHE_TASK_PROGRAM="$<TARGET_FILE:tessaryn-plinthe-task>")
  add_dependencies(plinthe_benchmarks tessaryn-plinthe-task)
endif()
