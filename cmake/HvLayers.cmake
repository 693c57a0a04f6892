# The layers of src/: one library per folder, and a build step that holds each folder's
# #includes to what its library links.
#
# A folder may include its own headers and those of every library its library links,
# directly or through a library that links it PUBLIC (CMake's own rule for usage
# requirements). All folders share the include root src/, so the compiler alone would
# accept any include; the check reads the includes of every file of the folder, the
# other system's files too, and fails the build on one its links do not allow, before
# the folder's library is compiled.

# hv_layer(TARGET): TARGET is the library of the folder that calls it. A library may
# take the sources of a second folder of its layer (the check of the conversions' outputs
# beside the conversions): that folder calls hv_layer with the same TARGET.
function(hv_layer target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_target_property(folders ${target} HV_LAYER_FOLDER)
  if(NOT folders)
    set(folders "")
    set_property(GLOBAL APPEND PROPERTY HV_LAYER_TARGETS ${target})
  endif()
  list(APPEND folders ${folder})
  set_property(TARGET ${target} PROPERTY HV_LAYER_FOLDER ${folders})
endfunction()

# The folders whose headers a library that links `target` may include: its own, and
# those of what it links PUBLIC or INTERFACE, recursively.
function(hv_visible_folders target out)
  set(folders "")
  get_target_property(folder ${target} HV_LAYER_FOLDER)
  if(folder)
    list(APPEND folders ${folder})
  endif()
  get_target_property(exported ${target} INTERFACE_LINK_LIBRARIES)
  if(exported)
    foreach(dependency ${exported})
      # A static library's PRIVATE links come as $<LINK_ONLY:...>: linked, not seen.
      if(TARGET ${dependency})
        hv_visible_folders(${dependency} more)
        list(APPEND folders ${more})
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Called once every layer is defined: a check of each folder's includes that its library
# waits for.
function(hv_check_layer_includes)
  get_property(targets GLOBAL PROPERTY HV_LAYER_TARGETS)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/layer-includes)
  foreach(target ${targets})
    get_target_property(own_folders ${target} HV_LAYER_FOLDER)
    set(allowed ${own_folders})
    get_target_property(linked ${target} LINK_LIBRARIES)
    if(linked)
      foreach(dependency ${linked})
        if(TARGET ${dependency})
          hv_visible_folders(${dependency} more)
          list(APPEND allowed ${more})
        endif()
      endforeach()
    endif()
    list(REMOVE_DUPLICATES allowed)
    list(SORT allowed)
    list(JOIN allowed "," allowed_text)

    set(stamps "")
    foreach(folder ${own_folders})
      set(dir ${CMAKE_SOURCE_DIR}/src/${folder})
      file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
      set(stamp ${CMAKE_BINARY_DIR}/layer-includes/${folder}.checked)
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DHV_SOURCE_ROOT=${CMAKE_SOURCE_DIR}/src -DHV_FOLDER=${folder}
                -DHV_ALLOWED=${allowed_text} -DHV_STAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/HvCheckIncludes.cmake
        DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/HvCheckIncludes.cmake
        COMMENT "Checking the includes of src/${folder} (it may use ${allowed_text})"
        VERBATIM)
      list(APPEND stamps ${stamp})
    endforeach()
    add_custom_target(${target}_includes DEPENDS ${stamps})
    add_dependencies(${target} ${target}_includes)
  endforeach()
endfunction()
