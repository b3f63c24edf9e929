# The pitch shifter's kernel per block on noise and silence and a minute of noise beside sox's pitch and ffmpeg's
# rubberband filter, and the pitch of its output for a fifth and an octave either way in each timing mode beside
# the same two peers on the same tone.
if(TARGET Harnix AND NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  pkg_check_modules(PITCH_BENCH_SNDFILE IMPORTED_TARGET sndfile)
  if(PITCH_BENCH_SNDFILE_FOUND)
    tessaryn_benchmark(PitchShiftBenchmarks
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/pitch/PitchShiftBenchmarks.cpp
      LIBS Harnix PkgConfig::PITCH_BENCH_SNDFILE)
  endif()
endif()
