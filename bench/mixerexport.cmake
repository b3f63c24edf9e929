# Offline export of a 16-track mix to 16-bit big-endian, beside sox mixing the same material.
if(TARGET Mixer)
  tessaryn_benchmark(MixerExportBenchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MixerExportBenchmark.cpp
    LIBS Mixer)
endif()
