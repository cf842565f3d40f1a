# Warnings as errors on every target of ours.
function(rdr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# The library's own code also keeps shadowed names and silent narrowing out.
function(rdr_strict_warnings target)
  rdr_warnings(${target})
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion)
endfunction()
