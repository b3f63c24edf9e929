set(_slaved_tests ${CMAKE_CURRENT_LIST_DIR})
set(_slaved_libs Mixer)
# Exported files are read back with a reader of its own, not with the mixer's code.
pkg_check_modules(SLAVED_SNDFILE IMPORTED_TARGET sndfile)
if(SLAVED_SNDFILE_FOUND)
  list(APPEND _slaved_libs PkgConfig::SLAVED_SNDFILE)
endif()
tessaryn_test(MixerSlavedProcessingTests
  SOURCES ${_slaved_tests}/MixerCoreRig.cpp ${_slaved_tests}/SlavedMixerTests.cpp
          ${_slaved_tests}/OfflineProcessingTests.cpp
  LIBS ${_slaved_libs})
if(SLAVED_SNDFILE_FOUND AND TARGET MixerSlavedProcessingTests)
  target_compile_definitions(MixerSlavedProcessingTests PRIVATE HAVE_SNDFILE=1)
endif()
tessaryn_test(MixerSlavedConcurrencyTests
  SOURCES ${_slaved_tests}/MixerCoreRig.cpp ${_slaved_tests}/SlavedConcurrencyTests.cpp
  LIBS Mixer LABELS tsan)
