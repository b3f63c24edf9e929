# The offline export of 16 tracks from files on disk into a 16-bit big-endian AIFF file, as a program of its
# own beside sox mixing the same files into the same kind of file (both whole processes), and in this process.
if(TESSARYN_BENCH AND NOT TESSARYN_FUZZ)
  set(_export_sources ${CMAKE_CURRENT_LIST_DIR}/mixerexport/EngineExport.cpp)
  add_executable(tessaryn-export-mix ${CMAKE_CURRENT_LIST_DIR}/mixerexport/ExportMixProgram.cpp ${_export_sources})
  target_link_libraries(tessaryn-export-mix PRIVATE Engine Mixer Document Plinthe Foundation)
  tessaryn_benchmark(MixerExportBenchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixerexport/MixerExportBenchmark.cpp ${_export_sources}
    LIBS Engine Mixer Document Plinthe Foundation TestSupport)
  target_compile_definitions(MixerExportBenchmark
    PRIVATE TESSARYN_EXPORT_MIX_PROGRAM="$<TARGET_FILE:tessaryn-export-mix>")
  add_dependencies(MixerExportBenchmark tessaryn-export-mix)
  tessaryn_ship_wendrel_bundle(MixerExportBenchmark)
  tessaryn_ship_wendrel_bundle(tessaryn-export-mix)
endif()
