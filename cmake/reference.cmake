# The API reference of include/rdr (Doxygen, every warning an error): built with the rest,
# rebuilt by the test "reference", installed with the development package.
find_program(RDR_DOXYGEN doxygen)
if(NOT RDR_DOXYGEN)
  message(STATUS "doxygen not found: no API reference")
  return()
endif()
set(RDR_REFERENCE_DIR ${PROJECT_BINARY_DIR}/reference)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
file(GLOB rdr_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/rdr/*.h)
add_custom_command(OUTPUT ${RDR_REFERENCE_DIR}/html/index.html
                   COMMAND ${RDR_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
                   DEPENDS ${rdr_public_headers} ${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
                   COMMENT "API reference (Doxygen)"
                   VERBATIM)
add_custom_target(rdr_reference ALL DEPENDS ${RDR_REFERENCE_DIR}/html/index.html)
if(BUILD_TESTING OR RDR_BUILD_TESTS)
  # The test builds the reference afresh in a folder of its own, so that it fails on a
  # warning even when the build's copy is up to date.
  set(RDR_REFERENCE_DIR ${PROJECT_BINARY_DIR}/reference-test)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile.test @ONLY)
  add_test(NAME reference COMMAND ${RDR_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile.test)
  set_tests_properties(reference PROPERTIES LABELS unit FAIL_REGULAR_EXPRESSION "warning|error")
endif()
