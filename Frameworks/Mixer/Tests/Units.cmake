set(_units_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerUnitsTests
  SOURCES ${_units_tests}/UnitsTestHost.cpp ${_units_tests}/UnitsRegistrationTests.cpp
          ${_units_tests}/UnitsSimpleTests.cpp ${_units_tests}/UnitsMixingTests.cpp
          ${_units_tests}/UnitsPannerTests.cpp ${_units_tests}/UnitsMeterTests.cpp
          ${_units_tests}/UnitsRecordingTests.cpp ${_units_tests}/UnitsBypassTests.cpp
  LIBS Mixer)
# The meter is read on one thread while another renders it: also run under ThreadSanitizer.
tessaryn_test(MixerUnitsConcurrencyTests
  SOURCES ${_units_tests}/UnitsTestHost.cpp ${_units_tests}/UnitsConcurrencyTests.cpp
  LIBS Mixer LABELS tsan)
