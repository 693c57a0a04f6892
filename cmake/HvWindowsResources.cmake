# The icon, the application manifest and the version resource of the Windows
# executables. The icon is made here from resources/hvconvert.svg with rsvg-convert
# (librsvg2-bin) and icotool (icoutils); 256 pixels is kept as PNG, the rest as bitmaps.
find_program(HV_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(HV_ICOTOOL icotool REQUIRED)

set(HV_ICON_SVG ${CMAKE_SOURCE_DIR}/resources/hvconvert.svg)
set(HV_ICON_DIR ${CMAKE_BINARY_DIR}/resources)
set(HV_ICON ${HV_ICON_DIR}/hvconvert.ico)
set(HV_ICON_COMMANDS)
set(HV_ICON_BITMAPS)
foreach(size 16 20 24 32 40 48 64 256)
  list(APPEND HV_ICON_COMMANDS COMMAND ${HV_RSVG_CONVERT} -w ${size} -h ${size} -o ${HV_ICON_DIR}/hvconvert-${size}.png
    ${HV_ICON_SVG})
  if(NOT size EQUAL 256)
    list(APPEND HV_ICON_BITMAPS ${HV_ICON_DIR}/hvconvert-${size}.png)
  endif()
endforeach()
add_custom_command(OUTPUT ${HV_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HV_ICON_DIR}
  ${HV_ICON_COMMANDS}
  COMMAND ${HV_ICOTOOL} -c -o ${HV_ICON} ${HV_ICON_BITMAPS} --raw=${HV_ICON_DIR}/hvconvert-256.png
  DEPENDS ${HV_ICON_SVG}
  COMMENT "Making the icon from hvconvert.svg")
add_custom_target(hv_icon DEPENDS ${HV_ICON})

# hv_windows_resources(TARGET DESCRIPTION): the icon, a manifest and a version resource
# naming TARGET.exe and describing it, linked into TARGET.
function(hv_windows_resources target description)
  set(HV_RC_NAME ${target})
  set(HV_RC_DESCRIPTION ${description})
  set(HV_RC_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(HV_RC_ICON ${HV_ICON})
  set(HV_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/resources/windows/app.manifest.in ${HV_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/resources/windows/app.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${HV_ICON};${HV_RC_MANIFEST}")
  add_dependencies(${target} hv_icon)
endfunction()
