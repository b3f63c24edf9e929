# The reverb unit, with its objects linked in: registering them at start-up is what loading the bundle does.
tessaryn_test(ReverbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReverbTests.cpp
  LIBS TessarynReverbObjects AudioUnitTestHost)
