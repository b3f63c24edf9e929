# Fuzz target of what is dropped on the browser and the host's tracks: the browser's own types,
# URL lists and text paths, read into the paths a drop gives.
tessaryn_fuzzer(verdanel_drop_payload_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drop/DropPayloadFuzzer.cpp
  LIBS Verdanel)
