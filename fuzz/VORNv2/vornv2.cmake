# The effect wrapper's unit state and its host calls, from outside bytes.
if(TARGET VORNv2)
  add_library(vornv2_fuzz_support STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/vornv2/WrappedUnit.cpp)
  target_include_directories(vornv2_fuzz_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(vornv2_fuzz_support PUBLIC VORNv2 Audio Foundation)
  tessaryn_fuzzer(vornv2_restore_state
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vornv2/RestoreStateFuzzer.cpp
    LIBS vornv2_fuzz_support)
  tessaryn_fuzzer(vornv2_call_sequence
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vornv2/CallSequenceFuzzer.cpp
    LIBS vornv2_fuzz_support)
endif()
