tessaryn_fuzzer(HarnixSettingsChunkFuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/harnix/SettingsChunkFuzzer.cpp
  LIBS HarnixCore HarnixTestEffect)
