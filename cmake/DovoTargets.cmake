# Per-target settings shared by every target of the project. Nothing here
# touches global flags: each target opts in with dovo_target_defaults().

set(CMAKE_CXX_STANDARD_REQUIRED ON)

# dovo_target_defaults(<target>)
#   C++17 / C11, -Wall -Wextra (and -Werror with DOVO_WERROR), and the
#   sanitizers when DOVO_SANITIZE is on.
function(dovo_target_defaults tgt)
  target_compile_features(${tgt} PRIVATE cxx_std_17 c_std_11)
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
