# What an installation holds, and the packages made of it (./package.sh makes them all):
# on Linux the Debian package (cpack -G DEB); in the Windows cross build the portable
# zip (cpack -G ZIP) and the installer (target windows_installer, NSIS).
#
# The release's version and date come from the latest entry of packaging/debian/changelog,
# which must be that of the project's version: a new version needs its entry there.
file(READ ${CMAKE_SOURCE_DIR}/packaging/debian/changelog HV_CHANGELOG)
if(NOT HV_CHANGELOG MATCHES "^hvconvert \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with an entry of hvconvert")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The latest entry of packaging/debian/changelog is of version ${CMAKE_MATCH_1}, "
    "the project's version is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
if(NOT HV_CHANGELOG MATCHES "\n -- ([^\n]*[^ ])  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "The latest entry of packaging/debian/changelog has no signature line")
endif()
set(HV_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_3}" month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${month}" length)
if(length EQUAL 1)
  set(month 0${month})
endif()
set(day ${CMAKE_MATCH_2})
string(LENGTH "${day}" length)
if(length EQUAL 1)
  set(day 0${day})
endif()
set(HV_RELEASE_DATE "${CMAKE_MATCH_4}-${month}-${day}")

set(HV_PACKAGE_SUMMARY "converter of Halvorne 1.1 data to the files of Halvorne 1.2")
set(HV_PACKAGE_VENDOR "The hvconvert developers")
set(CPACK_PACKAGE_NAME hvconvert)
set(CPACK_PACKAGE_VENDOR "${HV_PACKAGE_VENDOR}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${HV_PACKAGE_SUMMARY}")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# Directories the same whatever the umask of the one who builds (package.sh sets one
# too, for the directories CPack makes itself). With SOURCE_DATE_EPOCH in the
# environment CPack gives every member of the .deb and the zip that time.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The documentation for the people who use the program (the repository's README is
# for its developers).
set(HV_USER_README ${CMAKE_SOURCE_DIR}/docs/user/README.md)

if(NOT WIN32)
  include(GNUInstallDirs)
  # The identity of the window on the desktop: its menu entry, icon and metadata.
  set(HV_APP_ID org.hvconvert.HVConverter)
  find_program(HV_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(HV_GZIP gzip REQUIRED)

  set(out ${CMAKE_BINARY_DIR}/packaging)
  set(made)
  # Compressed as Debian wants it: the most, and no name or time stamp inside.
  macro(hv_gzip file)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${HV_GZIP} -9 -n -k -f ${file}
      DEPENDS ${file})
    list(APPEND made ${file}.gz)
  endmacro()

  install(TARGETS hvconvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(pages hvconvert)
  if(TARGET HVConverter)
    install(TARGETS HVConverter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND pages HVConverter)
  endif()
  foreach(page ${pages})
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${out}/${page}.1 @ONLY)
    hv_gzip(${out}/${page}.1)
    install(FILES ${out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  if(TARGET HVConverter)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/hvconvert.desktop.in ${out}/${HV_APP_ID}.desktop @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/hvconvert.metainfo.xml.in ${out}/${HV_APP_ID}.metainfo.xml
      @ONLY)
    install(FILES ${out}/${HV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${out}/${HV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/hvconvert.svg DESTINATION ${icons}/scalable/apps
      RENAME ${HV_APP_ID}.svg)
    foreach(size 16 22 24 32 48 64 128 256)
      set(png ${out}/icons/${size}/${HV_APP_ID}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/icons/${size}
        COMMAND ${HV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/resources/hvconvert.svg
        DEPENDS ${CMAKE_SOURCE_DIR}/resources/hvconvert.svg)
      list(APPEND made ${png})
      install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
    endforeach()
  endif()

  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${out}/changelog COPYONLY)
  hv_gzip(${out}/changelog)
  install(FILES ${out}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${HV_USER_README} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/halvorne-1.1 DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples)
  add_custom_target(hv_installed_files ALL DEPENDS ${made})

  set(CPACK_GENERATOR DEB)
  # The paths the manual pages name are those of this installation.
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HV_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The converter reads the data directory of version 1.1 of the Halvorne IDE
add-in suite and writes, beside the old files, the files version 1.2 reads:
the favorite files (Fave.fav to FavoriteFiles.xml), the proofreader's tables
(Dictionary.cds and Replacement.cds to CodeProofreader.xml) and the snippet
library (CodeDB.cds to CodeLibrarian.fs, extending an existing one).

HVConverter is the window; its default directory comes from the Wine
registry of the IDE. hvconvert runs the same conversions from the command
line and prints what the data files hold. Each output is put in place whole,
and the file it replaces is kept as a backup.")
else()
  # The texts travel with Windows line ends, as .txt files that any editor opens.
  set(texts ${CMAKE_BINARY_DIR}/texts)
  macro(hv_windows_text from to)
    file(READ ${from} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${texts}/${to} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
  endmacro()
  hv_windows_text(${HV_USER_README} README.txt)
  hv_windows_text(${CMAKE_SOURCE_DIR}/LICENSE LICENSE.txt)
  hv_windows_text(${CMAKE_SOURCE_DIR}/packaging/windows/THIRD-PARTY-LICENSES.txt THIRD-PARTY-LICENSES.txt)
  set(HV_WINDOWS_TEXTS ${texts}/README.txt ${texts}/LICENSE.txt ${texts}/THIRD-PARTY-LICENSES.txt)

  # The link maps say what the static link took from the toolchain (test-packages.sh
  # checks that THIRD-PARTY-LICENSES.txt covers it).
  foreach(exe hvconvert HVConverter)
    target_link_options(${exe} PRIVATE -Wl,-Map=$<TARGET_FILE:${exe}>.map)
  endforeach()

  # What both packages carry: the executables stripped. Debian's strip for PE stamps
  # the file with SOURCE_DATE_EPOCH, or the time of day, as its link time; 0 keeps none,
  # as the linker does.
  set(dir ${CMAKE_BINARY_DIR}/installer)
  set(stripped)
  foreach(exe hvconvert HVConverter)
    add_custom_command(OUTPUT ${dir}/${exe}.exe
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_STRIP} -o ${dir}/${exe}.exe $<TARGET_FILE:${exe}>
      DEPENDS ${exe})
    list(APPEND stripped ${dir}/${exe}.exe)
  endforeach()
  add_custom_target(hv_stripped_executables ALL DEPENDS ${stripped})

  # The portable zip: the two executables and the texts, nothing to install.
  install(PROGRAMS ${stripped} DESTINATION .)
  install(FILES ${HV_WINDOWS_TEXTS} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME hvconvert-${PROJECT_VERSION}-win32-portable)

  find_program(HV_MAKENSIS makensis)
  set(HV_INSTALLER ${CMAKE_BINARY_DIR}/hvconvert-${PROJECT_VERSION}-win32-setup.exe)
  if(HV_MAKENSIS)
    # The installer's pictures, its icon on white: in the header of its pages (150 by 57
    # pixels) and on the side of its first and last ones (164 by 314). NSIS takes
    # bitmaps; netpbm makes them from rsvg-convert's PNG, with nothing but the pixels.
    find_program(HV_PNGTOPNM pngtopnm REQUIRED)
    find_program(HV_PPMTOBMP ppmtobmp REQUIRED)
    set(pictures)
    macro(hv_installer_picture name width height size left top)
      add_custom_command(OUTPUT ${dir}/${name}.bmp
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${HV_RSVG_CONVERT} -b white -w ${size} -h ${size} --page-width ${width} --page-height ${height}
          --left ${left} --top ${top} -o ${dir}/${name}.png ${HV_ICON_SVG}
        COMMAND sh -c "\"$1\" \"$3\" | \"$2\" -bpp 24 >\"$4\"" sh ${HV_PNGTOPNM} ${HV_PPMTOBMP}
          ${dir}/${name}.png ${dir}/${name}.bmp
        DEPENDS ${HV_ICON_SVG}
        VERBATIM)
      list(APPEND pictures ${dir}/${name}.bmp)
    endmacro()
    hv_installer_picture(header 150 57 48 98 4)
    hv_installer_picture(side 164 314 128 18 40)
    add_custom_target(hv_installer_pictures DEPENDS ${pictures})

    add_custom_target(windows_installer
      COMMAND ${CMAKE_COMMAND} -E copy ${HV_WINDOWS_TEXTS} ${dir}
      COMMAND ${HV_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
        -DVERSION_QUAD=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0
        -DFILES_DIR=${dir} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DICON=${HV_ICON} -DOUTFILE=${HV_INSTALLER}
        ${CMAKE_SOURCE_DIR}/packaging/windows/hvconvert.nsi
      BYPRODUCTS ${HV_INSTALLER}
      COMMENT "Making the installer with NSIS")
    add_dependencies(windows_installer hv_stripped_executables hv_icon hv_installer_pictures)
  else()
    add_custom_target(windows_installer
      COMMAND ${CMAKE_COMMAND} -E echo "makensis not found: install the Debian package nsis"
      COMMAND ${CMAKE_COMMAND} -E false)
  endif()
endif()

include(CPack)
