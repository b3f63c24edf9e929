# The effect panel's scan of a preset folder holding one huge preset among ordinary ones, and how
# long the window then takes to answer a keystroke.
if(TARGET Morvena)
  tessaryn_benchmark(MorvenaPresetScanBenchmarks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/presets/PresetScanBenchmarks.cpp
    LIBS Morvena)
  if(TARGET MorvenaPresetScanBenchmarks)
    tessaryn_ship_wendrel_bundle(MorvenaPresetScanBenchmarks)
  endif()
endif()
