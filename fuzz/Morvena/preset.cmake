# Any bytes as a user preset file, applied to the effects on a track of a song bound to the real
# engine, the song then saved and read again.
tessaryn_fuzzer(morvena_preset_application
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preset/PresetApplicationFuzzer.cpp
  LIBS Morvena)
# The engine reads its resources (the movie track's) beside the program.
tessaryn_ship_wendrel_bundle(morvena_preset_application)
