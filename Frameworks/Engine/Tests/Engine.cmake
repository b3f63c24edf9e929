# The engine's control side against a stand-in mixer linked into the test in
# place of the mixer library, with a stand-in clock and device.
tessaryn_test(EngineControlTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineControlTests.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeEngineMixer.cpp
  LIBS Engine Foundation ${CMAKE_DL_LIBS})
if(TARGET EngineControlTests)
  # The stand-in effect wrapper is made by the groundwork tests.
  add_dependencies(EngineControlTests EngineFakeEffectWrapper)
  target_compile_definitions(EngineControlTests PRIVATE
    FAKE_EFFECT_WRAPPER_PATH="$<TARGET_FILE:EngineFakeEffectWrapper>")
endif()
