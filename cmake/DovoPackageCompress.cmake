# Run by CPack on the staged files of the packages before they are made:
# compresses man pages and changelogs as Debian keeps them (gzip -9n, so the
# result does not depend on the time it was made).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(f ${staged})
  if(f MATCHES "/share/(man/.*|doc/[^/]+/changelog)$" AND NOT f MATCHES "\\.gz$" AND NOT IS_SYMLINK "${f}")
    execute_process(COMMAND gzip -9nf "${f}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip ${f} failed")
    endif()
  endif()
endforeach()
