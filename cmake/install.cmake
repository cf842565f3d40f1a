# Installation: the library with its SONAME links, the headers, a pkg-config file, a CMake
# package (find_package(rdr) gives rdr::rdr), the API reference, the tools with their man
# pages, bash completion and udev rule, and the simulated reader. Each part is a component,
# and each component a Debian package (cmake/packaging.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(rdr_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/rdr)

install(TARGETS rdr EXPORT rdrTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/rdr DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev FILES_MATCHING PATTERN "*.h")

install(EXPORT rdrTargets NAMESPACE rdr:: DESTINATION ${rdr_cmake_dir} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/rdrConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/rdrConfig.cmake
                              INSTALL_DESTINATION ${rdr_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rdrConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rdrConfig.cmake ${PROJECT_BINARY_DIR}/rdrConfigVersion.cmake
        DESTINATION ${rdr_cmake_dir} COMPONENT dev)

# The pkg-config file finds the prefix from its own place, so that the same file serves an
# install under any --prefix and the Debian package.
file(RELATIVE_PATH RDR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" RDR_PC_TO_PREFIX "${RDR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/rdr.pc.in ${PROJECT_BINARY_DIR}/rdr.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rdr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)

include(${CMAKE_CURRENT_LIST_DIR}/reference.cmake)
if(TARGET rdr_reference)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/reference/html
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/librdr-dev COMPONENT dev)
endif()

# The tools (built with the tests): rdr-tool is the rdr command, rdr-demo the session that
# "rdr demo" runs, rdr-sim the simulated reader. In an install under a prefix they find the
# library next to them; the Debian packages drop that search path (packaging.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)
foreach(entry "rdr-tool|tools" "rdr-demo|sim" "rdr-sim|sim")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 tool)
  list(GET parts 1 component)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  endif()
endforeach()
if(TARGET rdr-tool)
  install(FILES ${rdr_man_pages_tools} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/rdr/completion/rdr
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
  # Installed where an administrator finds it, not where udev reads it: enabling it is a
  # choice (README, "Permissions").
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/70-rdr-readers.rules
          DESTINATION ${CMAKE_INSTALL_DATADIR}/rdr/udev COMPONENT tools)
endif()
if(TARGET rdr-sim)
  install(FILES ${rdr_man_pages_sim} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
