tessaryn_fuzzer(HarnixEQFuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eq/EQFuzzer.cpp
  LIBS Harnix)
