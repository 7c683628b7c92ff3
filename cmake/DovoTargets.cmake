# Per-target settings shared by every target of the project. Nothing here
# touches global flags: each target opts in with dovo_target_defaults().

set(CMAKE_CXX_STANDARD_REQUIRED ON)

# dovo_target_defaults(<target> [C_STANDARD <n>])
#   C++17 / C11 (or the C standard given, held to strictly: no extensions,
#   -pedantic-errors, -Wcast-qual), -Wall -Wextra (and -Werror with DOVO_WERROR), and the
#   sanitizers when DOVO_SANITIZE is on.
function(dovo_target_defaults tgt)
  cmake_parse_arguments(D "" "C_STANDARD" "" ${ARGN})
  if(D_C_STANDARD)
    target_compile_features(${tgt} PRIVATE cxx_std_17 c_std_${D_C_STANDARD})
    set_target_properties(${tgt} PROPERTIES C_STANDARD ${D_C_STANDARD} C_STANDARD_REQUIRED ON
                                            C_EXTENSIONS OFF)
    target_compile_options(${tgt} PRIVATE $<$<COMPILE_LANGUAGE:C>:-pedantic-errors>
                                          $<$<COMPILE_LANGUAGE:C>:-Wcast-qual>)
  else()
    target_compile_features(${tgt} PRIVATE cxx_std_17 c_std_11)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${tgt} PRIVATE -Wall -Wextra
      $<$<BOOL:${DOVO_WERROR}>:-Werror>)
  elseif(MSVC)
    target_compile_options(${tgt} PRIVATE /W4 $<$<BOOL:${DOVO_WERROR}>:/WX>)
  endif()
  # UBSan's check of dynamic types reads the type information the product
  # code is built without (dovo_product_code): on its objects it would fail
  # wherever a test calls them, so no target has it.
  if(DOVO_SANITIZE)
    target_compile_options(${tgt} PRIVATE
      -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
    target_link_options(${tgt} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# dovo_product_code(<target>)
#   For what dovo and the library ship: C++ inside, but nothing that needs
#   the C++ runtime library when it runs (no exceptions, no RTTI, no
#   operator new), so a program or library linked from it loads libc and
#   the display libraries only. Loading libstdc++ and libgcc_s costs more
#   than a millisecond of every start, most of a small copy's time. The
#   link takes only the libraries something refers to, as Debian's compiler
#   does by default, whichever compiler builds it.
function(dovo_product_code tgt)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  target_compile_options(${tgt} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  get_target_property(kind ${tgt} TYPE)
  if(NOT WIN32 AND kind MATCHES "EXECUTABLE|SHARED_LIBRARY")
    target_link_options(${tgt} PRIVATE LINKER:--as-needed)
  endif()
endfunction()

# dovo_install_rpath(<target>)
#   In a shared build, an installed program finds the project's libraries
#   relative to itself ($ORIGIN/../lib), so an install under any prefix runs
#   without LD_LIBRARY_PATH. A system library directory needs no path.
function(dovo_install_rpath tgt)
  if(NOT BUILD_SHARED_LIBS OR WIN32 OR APPLE)
    return()
  endif()
  if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${tgt} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
endfunction()
