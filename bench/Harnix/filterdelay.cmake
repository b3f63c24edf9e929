# The auto-filter, tape delay and stereo delay kernels per block on noise and silence, and a minute
# of each beside its nearest sox and ffmpeg effect on the same file.
tessaryn_peer_benchmark(FilterDelayBenchmarks ${CMAKE_CURRENT_LIST_DIR}/filterdelay/FilterDelayBenchmarks.cpp LIBS Harnix)
