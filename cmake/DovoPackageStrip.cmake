# Run by CPack on the staged files of the packages before they are made
# (CPack has stripped the programs and the shared library of their symbols
# already): takes out what Debian's packaging takes out too. The programs
# and shared libraries lose the compiler's notes (.comment, .note); the
# static archive, which CPack leaves alone, loses its debugging information
# as well, and its members' times and owners.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(f ${staged})
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  if(f MATCHES "/bin/[^/]+$" OR f MATCHES "\\.so(\\.[0-9]+)*$")
    set(args --remove-section=.comment --remove-section=.note)
  elseif(f MATCHES "\\.a$")
    set(args --strip-debug --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives)
  else()
    continue()
  endif()
  execute_process(COMMAND ${CPACK_DOVO_STRIP} ${args} "${f}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CPACK_DOVO_STRIP} ${f} failed: ${err}")
  endif()
endforeach()
