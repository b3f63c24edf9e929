# harnix-effect-render KERNEL INPUT OUTPUT: one of the benchmarks' effect kernels over a sound file, as a
# program of its own that the effect benchmarks time beside sox and ffmpeg. It links the effect library's
# core and the toolkit's core only: no window library (and no sound-file library) is loaded when it starts.
if(TESSARYN_BENCH AND NOT TESSARYN_FUZZ)
  set(_effect_render_families brindel_varnetverb/BrindelVarnetVerbKernels distortion/DistortionKernels
    dynamics/DynamicsKernels eq/EQKernels filterdelay/FilterDelayKernels kelborverb/KelborVerbKernels
    modulation/ModulationKernels pitch/PitchShiftKernels spectral/SpectralKernels utility/UtilityKernels)
  list(TRANSFORM _effect_render_families PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
  list(TRANSFORM _effect_render_families APPEND .cpp)
  add_executable(harnix-effect-render ${CMAKE_CURRENT_LIST_DIR}/render/EffectRenderProgram.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render/FloatWaveFile.cpp
    ${_effect_render_families})
  target_include_directories(harnix-effect-render PRIVATE ${PROJECT_SOURCE_DIR}/bench
    ${PROJECT_SOURCE_DIR}/Platform)
  # The libraries' code is the program's own, as the peers it is timed beside carry theirs: no library of
  # ours (nor the C++ runtime) to find, map and relocate at each start.
  tessaryn_link_library_objects(harnix-effect-render LIBRARIES HarnixCore StrennicCore QIV Foundation Audio)
endif()
