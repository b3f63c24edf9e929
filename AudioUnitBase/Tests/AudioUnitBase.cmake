set(_aub_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(AudioUnitBaseTests
  SOURCES ${_aub_tests}/TestUnits.cpp ${_aub_tests}/StreamFormatTests.cpp ${_aub_tests}/ElementTests.cpp
          ${_aub_tests}/DispatchTests.cpp ${_aub_tests}/PropertyTests.cpp ${_aub_tests}/RenderTests.cpp
          ${_aub_tests}/StateTests.cpp
  LIBS AudioUnitBase)
