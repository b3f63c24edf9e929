find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(MIXER_JACK IMPORTED_TARGET jack)
endif()
if(MIXER_JACK_FOUND)
  tessaryn_test(MixerJackTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MixerJackTests.cpp ${CMAKE_CURRENT_LIST_DIR}/MixerCoreRig.cpp
    LIBS Mixer JackTestServer PkgConfig::MIXER_JACK)
endif()
