include_guard(GLOBAL)
# "Wendrel.bundle", the bundle of mixer audio units that every engine track loads
# from its program's resources. It is built into the Resources folder beside the
# engine's test programs; tessaryn_ship_wendrel_bundle copies it beside any other
# program that builds engine tracks.
set(TESSARYN_WENDREL_BUNDLE ${CMAKE_CURRENT_BINARY_DIR}/Resources/Wendrel.bundle CACHE INTERNAL "")

add_library(WendrelBundle MODULE ${CMAKE_CURRENT_LIST_DIR}/Wendrel/WendrelBundle.c)
# Nothing in the executable calls the mixer, yet loading it must load the mixer's units.
target_link_options(WendrelBundle PRIVATE "LINKER:--no-as-needed")
target_link_libraries(WendrelBundle PRIVATE Mixer)
set_target_properties(WendrelBundle PROPERTIES PREFIX "" OUTPUT_NAME Wendrel
  LIBRARY_OUTPUT_DIRECTORY ${TESSARYN_WENDREL_BUNDLE}/Contents/Linux)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Wendrel/Info.plist ${TESSARYN_WENDREL_BUNDLE}/Contents/Info.plist COPYONLY)
# Whatever links the engine can build tracks, so the bundle is built with it.
add_dependencies(Engine WendrelBundle)

# The same bundle for programs that carry the mixer's code themselves (tessaryn_link_library_objects): its
# executable links nothing, as the mixer library loaded beside the program's own copy would register every
# unit a second time.
set(TESSARYN_BARE_WENDREL_BUNDLE ${CMAKE_CURRENT_BINARY_DIR}/Resources/Bare/Wendrel.bundle CACHE INTERNAL "")
add_library(BareWendrelBundle MODULE ${CMAKE_CURRENT_LIST_DIR}/Wendrel/WendrelBundle.c)
set_target_properties(BareWendrelBundle PROPERTIES PREFIX "" OUTPUT_NAME Wendrel
  LIBRARY_OUTPUT_DIRECTORY ${TESSARYN_BARE_WENDREL_BUNDLE}/Contents/Linux)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Wendrel/Info.plist ${TESSARYN_BARE_WENDREL_BUNDLE}/Contents/Info.plist
  COPYONLY)

# tessaryn_ship_wendrel_bundle(TARGET [RESOURCES_DIR] [BARE]): the bundle in the resources of the program
# TARGET: Resources/ beside it (a flat bundle) unless RESOURCES_DIR names the folder (for a program
# at X/Contents/Linux/, X/Contents/Resources). A program this configuration does not build gets nothing.
# BARE: the bundle that links nothing, for a program that carries the mixer's code itself.
function(tessaryn_ship_wendrel_bundle target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(bundle ${TESSARYN_WENDREL_BUNDLE})
  set(bundle_target WendrelBundle)
  if("BARE" IN_LIST ARGN)
    list(REMOVE_ITEM ARGN BARE)
    set(bundle ${TESSARYN_BARE_WENDREL_BUNDLE})
    set(bundle_target BareWendrelBundle)
  endif()
  list(LENGTH ARGN extra)
  # Programs built into one folder share its Resources: one copying step per folder, which each of them
  # waits for, so that parallel builds never copy into the same place at once.
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(resources ${folder}/Resources)
  if(extra GREATER 0)
    list(GET ARGN 0 resources)
  endif()
  string(MD5 key "${resources}")
  set(copy WendrelBundleCopy_${key})
  if(NOT TARGET ${copy})
    add_custom_target(${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${bundle} ${resources}/Wendrel.bundle
      COMMENT "Copying Wendrel.bundle to ${resources}"
      VERBATIM)
    add_dependencies(${copy} ${bundle_target})
  endif()
  add_dependencies(${target} ${copy})
endfunction()
