tessaryn_benchmark(audio_converter_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_devices/ConverterBenchmarks.cpp
  LIBS Audio)
