  tessaryn_benchmark(MixerGroundworkBenchmarks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer/VectorKernelBenchmarks.cpp ${CMAKE_CURRENT_LIST_DIR}/mixer/EventQueueBenchmarks.cpp
    LIBS Mixer)
