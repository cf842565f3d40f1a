# Installation and packaging: the library with its SONAME links, the header, a pkg-config file,
# a CMake package (find_package(rdr) gives rdr::rdr), the tools and their man pages, and a Debian
# package through CPack (cpack -G DEB).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(rdr_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/rdr)

install(TARGETS rdr EXPORT rdrTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/rdr/rdr.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rdr)

install(EXPORT rdrTargets NAMESPACE rdr:: DESTINATION ${rdr_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/rdrConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/rdrConfig.cmake
                              INSTALL_DESTINATION ${rdr_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rdrConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rdrConfig.cmake ${PROJECT_BINARY_DIR}/rdrConfigVersion.cmake
        DESTINATION ${rdr_cmake_dir})

# The pkg-config file finds the prefix from its own place, so that the same file serves an
# install under any --prefix and the Debian package.
file(RELATIVE_PATH RDR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" RDR_PC_TO_PREFIX "${RDR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/rdr.pc.in ${PROJECT_BINARY_DIR}/rdr.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rdr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The tools (built with the tests): rdr-tool is the rdr command, rdr-sim the simulated reader.
# They find the library next to them, wherever the prefix is.
find_program(RDR_HELP2MAN help2man)
set(rdr_man_pages)
set(rdr-tool_summary "command-line tool for contactless card readers")
set(rdr-sim_summary "simulated contactless card reader on a pseudo-terminal")
foreach(tool rdr-tool rdr-sim)
  if(NOT TARGET ${tool})
    continue()
  endif()
  set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(RDR_HELP2MAN)
    get_target_property(name ${tool} OUTPUT_NAME)
    if(NOT name)
      set(name ${tool})
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
    add_custom_command(OUTPUT ${page}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND ${RDR_HELP2MAN} --no-info --no-discard-stderr
                               --version-string=${PROJECT_VERSION} --output=${page}
                               "--name=${${tool}_summary}"
                               $<TARGET_FILE:${tool}>
                       DEPENDS ${tool}
                       COMMENT "Man page of ${name} from its --help")
    list(APPEND rdr_man_pages ${page})
  endif()
endforeach()
if(rdr_man_pages)
  add_custom_target(rdr_man_pages ALL DEPENDS ${rdr_man_pages})
  install(FILES ${rdr_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# cpack -G DEB in the build tree.
set(CPACK_PACKAGE_NAME rdr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the rdr project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "reader access library for contactless card readers on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "librdr drives contactless card readers on a serial port: probing, both wire protocols, \
reader configuration, firmware update and DESFire card sessions, with or without a SAM. The \
package holds the library, its C header, pkg-config and CMake files, the rdr command-line tool \
and rdr-sim, a simulated reader for work without hardware.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "rdr maintainers <rdr-maintainers@example.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The dependencies come from the binaries' own needs where dpkg-shlibdeps is at hand.
find_program(RDR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RDR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libssl3")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
