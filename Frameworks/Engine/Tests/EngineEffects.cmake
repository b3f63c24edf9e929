# The engine in a program that links the effect wrapper and carries both plug-in bundles (and the
# mixer units' bundle) in its own resources folder, apart from the other engine tests.
include(${CMAKE_CURRENT_LIST_DIR}/../Resources/WendrelBundle.cmake)
if(TARGET VORNv2 AND TARGET TessarynReverb AND TARGET TessarynAutoFilter)
  tessaryn_test(EngineEffectsTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineEffectsTests.cpp
    LIBS EngineScenarioSupport Engine Mixer Document Plinthe Foundation Audio VORNv2)
  if(TARGET EngineEffectsTests)
    # Linked although nothing names it: the engine finds VORNEnter and VORNExit at run time.
    target_link_options(EngineEffectsTests PRIVATE "LINKER:--no-as-needed")
    set_target_properties(EngineEffectsTests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/WithEffects)
    tessaryn_ship_wendrel_bundle(EngineEffectsTests)
    tessaryn_ship_plugin_bundles(EngineEffectsTests)
  endif()
endif()
