# Man pages from the programs' own --help (help2man), one for rdr, one for each of its
# subcommands and one for rdr-sim, each with the examples, exit status, environment and
# "see also" of docs/man/NAME.h2m; compressed as Debian keeps them (gzip -9n).
# Sets rdr_man_pages_tools and rdr_man_pages_sim to the .gz files.
find_program(RDR_HELP2MAN help2man)
find_program(RDR_GZIP gzip)
set(rdr_man_pages_tools)
set(rdr_man_pages_sim)
if(NOT RDR_HELP2MAN OR NOT RDR_GZIP)
  message(STATUS "help2man or gzip not found: no man pages")
  return()
endif()

set(rdr_man_dir ${PROJECT_BINARY_DIR}/man)
set(rdr_man_source ${PROJECT_SOURCE_DIR}/docs/man)

# rdr_man_page(NAME TARGET SUBCOMMAND SUMMARY LIST COMMON): SUBCOMMAND may be empty.
function(rdr_man_page name target subcommand summary list common)
  set(program ${rdr_man_dir}/bin/${name})
  # help2man names the page after the program it runs: a wrapper of that name.
  file(GENERATE OUTPUT ${program}
       CONTENT "#!/bin/sh\nexec \"$<TARGET_FILE:${target}>\" ${subcommand} \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(includes --include=${rdr_man_source}/${name}.h2m)
  if(common)
    list(APPEND includes --include=${rdr_man_source}/common.h2m)
  endif()
  set(page ${rdr_man_dir}/${name}.1)
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND ${RDR_HELP2MAN} --no-info --no-discard-stderr
                             --version-string=${PROJECT_VERSION} "--name=${summary}"
                             ${includes} --output=${page} ${program}
                     COMMAND ${RDR_GZIP} -9nf ${page}
                     DEPENDS ${target} ${rdr_man_source}/${name}.h2m ${rdr_man_source}/common.h2m
                     COMMENT "Man page ${name}(1)"
                     VERBATIM)
  set(${list} ${${list}} ${page}.gz PARENT_SCOPE)
endfunction()

if(TARGET rdr-tool)
  rdr_man_page(rdr rdr-tool "" "command-line tool for contactless card readers"
               rdr_man_pages_tools ON)
  foreach(entry
          "ports|list the serial ports with their USB identity and driver"
          "scan|probe every serial port for a reader"
          "probe|find a reader's rate and protocol and describe it"
          "card|show the ISO 14443 type A card in the reader's field"
          "send|send one command to a reader and show the answer"
          "keywords|list the command keywords of a reader's model"
          "watch|run a reader's continuous read, or watch cards arrive and leave"
          "config|write a reader's rate, protocol and station"
          "firmware|update a reader's firmware through its bootloader"
          "desfire|DESFire card operations and decoded card facts"
          "demo|a narrated session against a simulated reader")
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 subcommand)
    list(GET parts 1 summary)
    rdr_man_page(rdr-${subcommand} rdr-tool ${subcommand} "${summary}" rdr_man_pages_tools ON)
  endforeach()
endif()
if(TARGET rdr-sim)
  rdr_man_page(rdr-sim rdr-sim "" "simulated contactless card reader on a pseudo-terminal"
               rdr_man_pages_sim OFF)
endif()
if(rdr_man_pages_tools OR rdr_man_pages_sim)
  add_custom_target(rdr_man_pages ALL DEPENDS ${rdr_man_pages_tools} ${rdr_man_pages_sim})
endif()
