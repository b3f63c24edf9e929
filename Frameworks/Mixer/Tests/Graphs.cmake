set(_graphs_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerGraphsTests
  SOURCES ${_graphs_tests}/GraphsTestFixture.cpp ${_graphs_tests}/GraphsRenderHookTests.cpp
          ${_graphs_tests}/GraphsModuleTests.cpp ${_graphs_tests}/GraphsChainTests.cpp
  LIBS Mixer)
# A device thread renders while the control thread edits chains and destroys parameters.
tessaryn_test(MixerGraphsConcurrencyTests
  SOURCES ${_graphs_tests}/GraphsTestFixture.cpp ${_graphs_tests}/GraphsConcurrencyTests.cpp
  LIBS Mixer LABELS tsan)
