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
  if(DOVO_SANITIZE)
    target_compile_options(${tgt} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${tgt} PRIVATE -fsanitize=address,undefined)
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
