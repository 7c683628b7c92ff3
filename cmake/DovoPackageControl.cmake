# Run by CPack on each package it has made, before it copies them out:
# writes what CPack cannot into them, and leaves out what it should not put
# there. dpkg-deb takes the package apart and builds it again.
#  - Multi-Arch: same on the library packages (CPACK_DOVO_MULTIARCH_SAME).
#  - No maintainer scripts that call ldconfig: CPack writes them for any
#    shared library, though the package's ldconfig trigger already renews
#    the linker cache, and Debian runs ldconfig only through the trigger.
# dpkg-deb clamps the file times to SOURCE_DATE_EPOCH where it is set and
# writes the files in sorted order, so the package stays reproducible.
find_program(DOVO_DPKG_DEB dpkg-deb REQUIRED)

function(dovo_deb_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${out}")
  endif()
endfunction()

foreach(deb ${CPACK_PACKAGE_FILES})
  get_filename_component(name "${deb}" NAME)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/control-${name}")
  file(REMOVE_RECURSE "${tree}")
  dovo_deb_run(${DOVO_DPKG_DEB} --raw-extract "${deb}" "${tree}")

  # CPack's scripts: "#!/bin/sh", "set -e", and ldconfig under
  # 'if [ "$1" = "configure" ]' (or "remove"). Anything else is not CPack's.
  foreach(script postinst postrm)
    set(f "${tree}/DEBIAN/${script}")
    if(EXISTS "${f}")
      file(READ "${f}" text)
      string(REGEX REPLACE "#[^\n]*\n|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|fi|ldconfig|[ \t\n]" "" rest "${text}")
      if(NOT rest STREQUAL "")
        message(FATAL_ERROR "${deb}: ${script} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE "${f}")
    endif()
  endforeach()

  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Package: ([^\n]+)")
    message(FATAL_ERROR "${deb}: no Package field")
  endif()
  if(CMAKE_MATCH_2 IN_LIST CPACK_DOVO_MULTIARCH_SAME)
    string(STRIP "${control}" control)
    file(WRITE "${tree}/DEBIAN/control" "${control}\nMulti-Arch: same\n")
  endif()

  file(REMOVE "${deb}")
  dovo_deb_run(${DOVO_DPKG_DEB} --root-owner-group --build "${tree}" "${deb}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
