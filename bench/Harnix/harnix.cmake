tessaryn_benchmark(HarnixBenchmarks
  SOURCES
    # First, so that its output check is the program's first benchmark.
    ${CMAKE_CURRENT_LIST_DIR}/harnix/DspBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/harnix/ShellBenchmarks.cpp
  LIBS HarnixCore)

# Every published effect through its shell on subnormal input against noise.
tessaryn_benchmark(HarnixSubnormalBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/harnix/SubnormalInputBenchmarks.cpp
  LIBS Harnix)
