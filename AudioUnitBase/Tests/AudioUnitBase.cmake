set(_aub_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(AudioUnitBaseTests
  SOURCES ${_aub_tests}/TestUnits.cpp ${_aub_tests}/StreamFormatTests.cpp ${_aub_tests}/ElementTests.cpp
          ${_aub_tests}/DispatchTests.cpp ${_aub_tests}/PropertyTests.cpp ${_aub_tests}/RenderTests.cpp
          ${_aub_tests}/StateTests.cpp ${_aub_tests}/ModuleTimerTests.cpp
  LIBS AudioUnitBase)
# Render and control threads meet here: also run under ThreadSanitizer.
tessaryn_test(AudioUnitBaseConcurrencyTests
  SOURCES ${_aub_tests}/TestUnits.cpp ${_aub_tests}/ConcurrencyTests.cpp
  LIBS AudioUnitBase LABELS tsan)
