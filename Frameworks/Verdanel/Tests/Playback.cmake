# The timeline's coordinator over the Middleman's real Configuration, playing on the device
# without sound.
tessaryn_test(VerdanelCoordinatorPlaybackTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CoordinatorPlaybackTests.cpp
  LIBS Verdanel MiddlemanPlaybackSong TestSupport)
if(TARGET VerdanelCoordinatorPlaybackTests)
  target_include_directories(VerdanelCoordinatorPlaybackTests PRIVATE
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Middleman/Tests)
  set_target_properties(VerdanelCoordinatorPlaybackTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  tessaryn_ship_wendrel_bundle(VerdanelCoordinatorPlaybackTests)
endif()
