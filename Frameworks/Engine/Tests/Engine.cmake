# The engine's control side against a stand-in mixer linked into the test in
# place of the mixer library, with a stand-in clock and device.
tessaryn_test(EngineControlTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineControlTests.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeEngineMixer.cpp
  LIBS Engine Foundation ${CMAKE_DL_LIBS}
  LABELS tsan)
if(TARGET EngineControlTests)
  # The stand-in effect wrapper is made by the groundwork tests.
  add_dependencies(EngineControlTests EngineFakeEffectWrapper)
  target_compile_definitions(EngineControlTests PRIVATE
    FAKE_EFFECT_WRAPPER_PATH="$<TARGET_FILE:EngineFakeEffectWrapper>")
endif()

# The whole engine with the real mixer, feeders and loop files made by the test.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ENGINE_SCENARIO_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# Loop files, sections and the recorder's frames, shared with the Middleman's playback tests.
add_library(EngineScenarioSupport STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/ScenarioSupport.cpp)
target_include_directories(EngineScenarioSupport PUBLIC ${PROJECT_SOURCE_DIR}/Frameworks)
target_link_libraries(EngineScenarioSupport PUBLIC Engine Document Plinthe Audio GTest::gtest
  PkgConfig::ENGINE_SCENARIO_SNDFILE)
tessaryn_test(EngineExportScenarioTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineExportScenarioTests.cpp
  LIBS EngineScenarioSupport Engine Mixer Document Plinthe Foundation Audio)
if(TARGET EngineExportScenarioTests)
  add_dependencies(EngineExportScenarioTests WendrelBundle)
endif()
