tessaryn_benchmark(HarnixBenchmarks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/harnix/ShellBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/harnix/DspBenchmarks.cpp
  LIBS HarnixCore)
