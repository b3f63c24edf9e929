# The effect editing interface as logic, against the real model, engine and Middleman on the
# device without sound: the chooser over the component registry, the engine binding of the
# song's effects, and the preset manager over preset folders of the tests' own.
tessaryn_test(MorvenaTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MorvenaTestUnits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MorvenaRig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChooserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineBindingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorPanelTests.cpp
  LIBS Morvena Mixer AudioUnitTestHost)
if(TARGET MorvenaTests)
  target_include_directories(MorvenaTests PRIVATE ${TESSARYN_INCLUDE_DIR}/AudioUnitBase)
  tessaryn_ship_wendrel_bundle(MorvenaTests)
  tessaryn_ship_plugin_bundles(MorvenaTests)
  set_property(TEST MorvenaTests APPEND PROPERTY ENVIRONMENT TESSARYN_MIDI_BACKEND=loopback)
endif()
