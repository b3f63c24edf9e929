# Converters made from outside formats and fed outside samples.
tessaryn_fuzzer(audio_converter_fill
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_converter/ConverterFillFuzzer.cpp
  LIBS Audio)
