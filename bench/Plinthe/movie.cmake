# Movie export's stream copy (pictures copied, sound track replaced) in this process, and as a program of its
# own beside the ffmpeg command doing the same copy.
tessaryn_benchmark(movie_benchmarks
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/movie/MovieExportBenchmarks.cpp
  LIBS Plinthe)
if(TARGET movie_benchmarks)
  target_compile_definitions(movie_benchmarks
    PRIVATE TESSARYN_PLINTHE_TASK_PROGRAM="$<TARGET_FILE:tessaryn-plinthe-task>")
  add_dependencies(movie_benchmarks tessaryn-plinthe-task)
endif()
