# tessaryn_plugin_bundle(TARGET FOLDER EXECUTABLE IDENTIFIER SOURCES ...): an audio-unit plug-in as a
# loadable module inside the bundle folder FOLDER (with its Info.plist), on the audio-unit base
# classes and the pieces both plug-ins share. Its unit lives in an object library TARGET_Objects,
# which white-box tests link. Only the component entry is exported.
include_guard(GLOBAL)

function(tessaryn_plugin_bundle target folder executable identifier)
  set(sources ${ARGN})
  file(GLOB base_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/AudioUnitBase/*.cpp)
  set(shared ${PROJECT_SOURCE_DIR}/PlugIns/Shared)
  add_library(${target}Objects OBJECT ${sources} ${base_sources} ${shared}/AUOutputBase.cpp)
  target_include_directories(${target}Objects PUBLIC ${shared}/..
    ${TESSARYN_INCLUDE_DIR}/AudioUnitBase)
  target_link_libraries(${target}Objects PUBLIC Audio Foundation Zeltrix Threads::Threads)
  set_target_properties(${target}Objects PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  # The unit's render loop, which its tests run for seconds of audio.
  tessaryn_optimised(${target}Objects)

  set(bundle ${CMAKE_BINARY_DIR}/PlugIns/${folder})
  add_library(${target} MODULE $<TARGET_OBJECTS:${target}Objects>)
  target_link_libraries(${target} PRIVATE Audio Foundation Zeltrix Threads::Threads)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${executable}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/Linux)
  set(BUNDLE_EXECUTABLE ${executable})
  set(BUNDLE_IDENTIFIER ${identifier})
  set(BUNDLE_NAME ${folder})
  configure_file(${shared}/Info.plist.in ${bundle}/Contents/Info.plist @ONLY)
  set_property(GLOBAL APPEND PROPERTY TESSARYN_PLUGIN_BUNDLES "${target}|${folder}")
endfunction()

# tessaryn_ship_plugin_bundles(TARGET [RESOURCES_DIR]): both plug-in bundles in the resources of the
# program TARGET, where the engine looks for them (Resources/ beside it unless RESOURCES_DIR is given).
# Programs built into one folder share its Resources: one copying step per folder, which each of them
# waits for, so that parallel builds never copy into the same place at once.
function(tessaryn_ship_plugin_bundles target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(resources ${folder}/Resources)
  if(ARGC GREATER 1)
    set(resources ${ARGV1})
  endif()
  string(MD5 key "${resources}")
  set(copy PlugInBundleCopy_${key})
  if(NOT TARGET ${copy})
    set(commands)
    set(bundle_targets)
    get_property(bundles GLOBAL PROPERTY TESSARYN_PLUGIN_BUNDLES)
    foreach(entry IN LISTS bundles)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 bundle_target)
      list(GET parts 1 bundle_folder)
      list(APPEND bundle_targets ${bundle_target})
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_directory
        "${CMAKE_BINARY_DIR}/PlugIns/${bundle_folder}" "${resources}/${bundle_folder}")
    endforeach()
    add_custom_target(${copy} ${commands}
      COMMENT "Copying the plug-in bundles to ${resources}"
      VERBATIM)
    if(bundle_targets)
      add_dependencies(${copy} ${bundle_targets})
    endif()
  endif()
  add_dependencies(${target} ${copy})
endfunction()
