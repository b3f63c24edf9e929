# The timeline's coordinator over the Middleman's real Configuration, playing on the device
# without sound.
tessaryn_widget_test(VerdanelCoordinatorPlaybackTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CoordinatorPlaybackTests.cpp
  LIBS Verdanel MiddlemanPlaybackSong TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks)
tessaryn_ship_wendrel_bundle(VerdanelCoordinatorPlaybackTests)
