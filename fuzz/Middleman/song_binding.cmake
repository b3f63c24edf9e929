# A song read from arbitrary bytes, bound to the transport over the real engine and its effects.
tessaryn_fuzzer(middleman_song_binding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_binding/SongBindingFuzzer.cpp
  LIBS Middleman)
