# The auto-filter, tape delay and stereo delay kernels per block on noise and silence, and a minute
# of each beside its nearest sox and ffmpeg effect on the same file.
tessaryn_effect_peer_benchmark(FilterDelayBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filterdelay/FilterDelayBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filterdelay/FilterDelayKernels.cpp
  LIBS HarnixCore)
