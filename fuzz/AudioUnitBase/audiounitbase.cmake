# Restoring audio-unit state from outside bytes.
tessaryn_fuzzer(audiounitbase_restore_state
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audiounitbase/RestoreStateFuzzer.cpp
  LIBS AudioUnitBase)
