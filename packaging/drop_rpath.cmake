# CPack pre-build script: drops the install search path ($ORIGIN/../lib) from the packaged
# programs, which Debian forbids and which /usr does not need.
file(GLOB_RECURSE rdr_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS rdr_files)
  if(file MATCHES "/bin/[^/]+$" AND NOT IS_SYMLINK "${file}")
    file(RPATH_REMOVE FILE "${file}")
  endif()
endforeach()
