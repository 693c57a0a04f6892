# The same sources give the same executables wherever and whenever they are built, so
# that anyone can check a package against its commit. The Debian package gets this from
# dpkg-buildflags (package.sh); the Windows cross build, which has no such tool, here.
if(WIN32)
  # __FILE__ in the assertion messages and the paths in the debug information are
  # relative to the sources, not where they were checked out.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>)
  # No link time in the PE header (the resources' directory carries none either).
  add_link_options(-Wl,--no-insert-timestamp)
endif()
