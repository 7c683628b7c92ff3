# Debian packages, made by CPack (scripts/package runs it):
#   dovo         the command and its man page
#   libdstr-dev  headers, static archive, CMake package, pkg-config file
#   libdstr1     the shared library, in a shared build; the others then
#                depend on it
# Versions come from the project's version; dpkg-shlibdeps finds what the
# programs and the library need from the system (libc, libxcb, ...).

option(DOVO_DEBIAN_PACKAGE "Install the files Debian packages carry (copyright, changelog)" OFF)
set(DOVO_PACKAGE_MAINTAINER "dovo developers <dovo@example.org>" CACHE STRING
    "Maintainer named in the packages")

set(dovo_deb_tool dovo)
set(dovo_deb_runtime libdstr${PROJECT_VERSION_MAJOR})
set(dovo_deb_dev libdstr-dev)

if(DOVO_DEBIAN_PACKAGE)
  foreach(pair "tool;${dovo_deb_tool}" "dstr_runtime;${dovo_deb_runtime}" "dstr_dev;${dovo_deb_dev}")
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's first line of description is its own summary, not the
# project's.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "${DOVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DOVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Man pages and changelogs go compressed, as Debian keeps them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DovoPackageCompress.cmake)

set(CPACK_COMPONENTS_ALL tool dstr_dev)
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL dstr_runtime)
  set(CPACK_COMPONENT_TOOL_DEPENDS dstr_runtime)
  set(CPACK_COMPONENT_DSTR_DEV_DEPENDS dstr_runtime)
  # libdstr1 says which version a program built against it needs.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # dovo needs libdstr.so.1 before any package provides it: dpkg-shlibdeps
  # finds it in the build, and the dependency on libdstr1 comes from the
  # component's.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/dstr)
endif()

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${dovo_deb_tool})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "copies text between the terminal and the clipboard
dovo places standard input, a file or its argument on the system
clipboard, or writes the clipboard's text to standard output. On Linux it
works on the X11 CLIPBOARD selection.")

set(CPACK_DEBIAN_DSTR_RUNTIME_PACKAGE_NAME ${dovo_deb_runtime})
set(CPACK_DEBIAN_DSTR_RUNTIME_PACKAGE_SECTION libs)
# The linker cache is renewed through dpkg's ldconfig trigger.
set(CPACK_DEBIAN_DSTR_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_DSTR_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DSTR_RUNTIME_DESCRIPTION "growable, length-counted byte strings (shared library)
dstr is a C library of binary-safe byte strings that always keep a 0 byte
after their content: creation and growth, editing, searching, formatting,
splitting and joining, and readers over callbacks.")

set(CPACK_DEBIAN_DSTR_DEV_PACKAGE_NAME ${dovo_deb_dev})
set(CPACK_DEBIAN_DSTR_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DSTR_DEV_DESCRIPTION "growable, length-counted byte strings (development files)
dstr is a C library of binary-safe byte strings that always keep a 0 byte
after their content. This package holds the headers, the static library,
the CMake package and the pkg-config file.")

include(CPack)
