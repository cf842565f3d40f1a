# Debian packages through CPack (cpack -G DEB), split the Debian way:
#   librdr4     the runtime library (its SONAME in the name)
#   librdr-dev  headers, the .so link, pkg-config and CMake files, the API reference
#   rdr-tools   the rdr command, its man pages, bash completion and udev rule
#   rdr-sim     the simulated reader and the demo session
# librdr4 and rdr-sim link libcrypto (libssl3): the library for AES, the simulator for its
# own cryptography. Each has its copyright and changelog under /usr/share/doc; the
# dependencies of the binaries come from dpkg-shlibdeps, so each package depends on what its
# files link.
set(rdr_deb_version ${PROJECT_VERSION})
set(rdr_deb_release 1)
set(rdr_deb_full ${rdr_deb_version}-${rdr_deb_release})
set(rdr_soversion 4)
set(rdr_packages "runtime|librdr${rdr_soversion}" "dev|librdr-dev" "tools|rdr-tools"
                 "sim|rdr-sim")

# copyright and changelog.Debian.gz of each package.
find_program(RDR_GZIP gzip)
set(rdr_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
if(RDR_GZIP)
  add_custom_command(OUTPUT ${rdr_changelog}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
                     COMMAND ${RDR_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
                             > ${rdr_changelog}
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
                     COMMENT "changelog.Debian.gz")
  add_custom_target(rdr_changelog ALL DEPENDS ${rdr_changelog})
endif()
set(rdr_components)
foreach(entry IN LISTS rdr_packages)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 component)
  list(GET parts 1 package)
  if(component STREQUAL "tools" AND NOT TARGET rdr-tool)
    continue()
  endif()
  if(component STREQUAL "sim" AND NOT TARGET rdr-sim)
    continue()
  endif()
  list(APPEND rdr_components ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  if(RDR_GZIP)
    install(FILES ${rdr_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME rdr)
set(CPACK_PACKAGE_VERSION ${rdr_deb_version})
set(CPACK_PACKAGE_VENDOR "the rdr project")
set(CPACK_PACKAGE_CONTACT "rdr maintainers <rdr-maintainers@lists.rdr-project.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${rdr_deb_release})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${rdr_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
# CPack indents the extended description and turns its empty lines into " .".
set(rdr_about "librdr drives contactless card readers on a serial port: probing, both
wire protocols, reader configuration, firmware update and DESFire card
sessions, with or without a SAM.")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "reader access library for contactless card readers
${rdr_about}

This package holds the shared library.")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "reader access library for contactless card readers (development files)
${rdr_about}

This package holds the C headers, the link library, pkg-config and CMake
files, and the API reference in HTML.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "command-line tool for contactless card readers
${rdr_about}

This package holds the rdr command: port listing with USB identities,
probing, cards, commands, continuous read, configuration, firmware update
and DESFire work; with man pages, bash completion and a udev rule.")
set(CPACK_COMPONENT_SIM_DESCRIPTION "simulated contactless card reader on a pseudo-terminal
${rdr_about}

This package holds rdr-sim, a simulated reader with a DESFire card and a
SAM for work without hardware, and rdr-demo, a narrated session against it.")

# Shared library control files: shlibs, and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Dependencies: what the binaries link (dpkg-shlibdeps), and librdr of this very version
# for the packages that link it or build against it (dpkg-shlibdeps cannot know our own).
find_program(RDR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RDR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found: package dependencies are given by hand")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libssl3")
  set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS ", libc6, libgcc-s1, libstdc++6, libssl3")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "librdr${rdr_soversion} (= ${rdr_deb_full})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "librdr${rdr_soversion} (= ${rdr_deb_full})")
# rdr-demo drives the library; rdr-sim itself does not link it.
string(PREPEND CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "librdr${rdr_soversion} (= ${rdr_deb_full})")
# dpkg-shlibdeps finds librdr.so.4 in the build tree (and leaves it to the lines above).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
if(NOT RDR_DPKG_SHLIBDEPS)
  string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", libc6, libgcc-s1, libstdc++6")
endif()

# The installed binaries' search path ($ORIGIN/../lib) is for installs under a prefix; in
# /usr the system's loader finds the library, and Debian forbids the custom path.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/drop_rpath.cmake)

set(CPACK_GENERATOR DEB)
include(CPack)
