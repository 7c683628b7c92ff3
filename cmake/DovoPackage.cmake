# Debian packages, made by CPack (scripts/package runs it):
#   dovo         the command and its man page
#   libdstr-dev  headers, static archive, CMake package, pkg-config file
#   libdstr1     the shared library, in a shared build; the others then
#                depend on it
# All three are built from one source, dovo, and carry its version; the
# library package's name carries the library's own major version
# (dstr_version.h). dpkg-shlibdeps finds what the programs and the library
# need from the system (libc, libxcb, libwayland-client; not the C++
# runtime, which neither loads).
# CPack writes no Multi-Arch field and adds ldconfig maintainer scripts of
# its own; DovoPackageControl.cmake mends both once the packages are made.
# scripts/package configures the build with Debian's compiler and linker
# flags and SOURCE_DATE_EPOCH, which these files leave to it.

option(DOVO_DEBIAN_PACKAGE "Install the files Debian packages carry (copyright, changelog)" OFF)
set(DOVO_PACKAGE_MAINTAINER "dovo developers <dovo@example.org>" CACHE STRING
    "Maintainer named in the packages")
set(DOVO_PACKAGE_HOMEPAGE "" CACHE STRING
    "Home page named in the packages' Homepage field (none when empty)")

set(dovo_deb_tool dovo)
set(dovo_deb_runtime libdstr${DSTR_VERSION_MAJOR})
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
set(CPACK_DEBIAN_PACKAGE_SOURCE dovo)
if(DOVO_PACKAGE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DOVO_PACKAGE_HOMEPAGE}")
endif()
# Man pages and changelogs go compressed, as Debian keeps them, and the
# binaries stripped as Debian strips them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DovoPackageCompress.cmake
  ${PROJECT_SOURCE_DIR}/cmake/DovoPackageStrip.cmake
  ${PROJECT_SOURCE_DIR}/cmake/DovoPackageDisplayDepends.cmake)
set(CPACK_DOVO_STRIP ${CMAKE_STRIP})
set(CPACK_DOVO_DISPLAY_LIBS "libxcb.so.1=libxcb1" "libwayland-client.so.0=libwayland-client0")
set(CPACK_DOVO_TOOL_BINARY ${CMAKE_INSTALL_BINDIR}/dovo)
# The library packages can be installed for several architectures at once:
# everything in them that is not in an architecture's own libdir is the
# same for all.
set(CPACK_DOVO_MULTIARCH_SAME ${dovo_deb_runtime} ${dovo_deb_dev})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DovoPackageControl.cmake)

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
works on the Wayland clipboard through the data-control protocol where the
compositor offers it, and on the X11 CLIPBOARD selection otherwise; no
window and no keyboard focus are needed.")

set(CPACK_DEBIAN_DSTR_RUNTIME_PACKAGE_NAME ${dovo_deb_runtime})
set(CPACK_DEBIAN_DSTR_RUNTIME_PACKAGE_SECTION libs)
# The linker cache is renewed through dpkg's ldconfig trigger. The symbols
# file tells dpkg-shlibdeps, for a program built against the library, the
# first version that has each function it calls.
set(CPACK_DEBIAN_DSTR_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
  ${PROJECT_SOURCE_DIR}/cmake/debian/symbols)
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
