# Fuzz targets of the loop-file reader: the chunk walker with the whole parse
# behind it, and each tag-chunk reader.
tessaryn_fuzzer(plinthe_loop_file_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/PlintheLoopFileFuzzer.cpp
  LIBS Plinthe)
tessaryn_fuzzer(plinthe_tag_chunk_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/PlintheTagChunkFuzzer.cpp
  LIBS Plinthe)
