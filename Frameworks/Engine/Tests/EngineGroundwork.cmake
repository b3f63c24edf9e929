tessaryn_test(EngineLevelsAndBindingTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineExportsTests.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineValueConverterTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EffectWrapperBindingTests.cpp
  LIBS Engine ${CMAKE_DL_LIBS})
if(TARGET EngineLevelsAndBindingTests)
  # A stand-in for the effect wrapper library, loaded by the binding tests.
  add_library(EngineFakeEffectWrapper MODULE ${CMAKE_CURRENT_LIST_DIR}/FakeEffectWrapper.cpp)
  add_dependencies(EngineLevelsAndBindingTests EngineFakeEffectWrapper)
  target_compile_definitions(EngineLevelsAndBindingTests PRIVATE
    FAKE_EFFECT_WRAPPER_PATH="$<TARGET_FILE:EngineFakeEffectWrapper>")
endif()

tessaryn_test(EngineTempoMapTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineTempoMapTests.cpp
  LIBS Engine
  LABELS tsan)

tessaryn_test(EngineRenderLoadMonitorTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RenderLoadMonitorTests.cpp
  LIBS Engine
  LABELS tsan)
