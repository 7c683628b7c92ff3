# Run by CPack on the staged files before the packages are made: the
# dependencies of dovo on the display libraries, which dpkg-shlibdeps cannot
# find, since dovo loads them only when a session needs them rather than
# naming them as NEEDED (src/tool/display_lib.h). Each is the version the
# system's symbols file gives for the newest of the functions dovo looks up
# (its strings name them), as dpkg-shlibdeps would give it; the shlibs
# file's where there is no symbols file.
#   CPACK_DOVO_DISPLAY_LIBS  soname=package pairs
#   CPACK_DOVO_TOOL_BINARY   the command, relative to its component's stage
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(dovo_bin ${staged})
list(FILTER dovo_bin INCLUDE REGEX "/${CPACK_DOVO_TOOL_BINARY}$")
if(NOT dovo_bin)
  message(FATAL_ERROR "no staged ${CPACK_DOVO_TOOL_BINARY} under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
list(GET dovo_bin 0 dovo_bin)
file(STRINGS "${dovo_bin}" looked_up REGEX "^[a-z][a-z0-9_]+$")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# newer A B: whether Debian's version A is later than B.
function(dovo_newer out a b)
  execute_process(COMMAND dpkg --compare-versions "${a}" gt "${b}" RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(depends "")
foreach(pair ${CPACK_DOVO_DISPLAY_LIBS})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 soname)
  list(GET pair 1 package)
  execute_process(COMMAND dpkg-query --control-path "${package}:${arch}" symbols
    OUTPUT_VARIABLE symbols OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  set(dependency "")
  if(rc EQUAL 0 AND EXISTS "${symbols}")
    file(STRINGS "${symbols}" lines REGEX "^ [^ ]+@Base [^ ]+")
    set(minver 0)
    set(found 0)
    foreach(line ${lines})
      string(REGEX MATCH "^ ([^ @]+)@Base ([^ ]+)" _ "${line}")
      set(v ${CMAKE_MATCH_2})
      list(FIND looked_up "${CMAKE_MATCH_1}" at)
      if(at GREATER -1)
        math(EXPR found "${found} + 1")
        dovo_newer(later "${v}" "${minver}")
        if(later)
          set(minver ${v})
        endif()
      endif()
    endforeach()
    if(found EQUAL 0)
      message(FATAL_ERROR "${dovo_bin} names no function of ${soname}'s symbols file ${symbols}")
    endif()
    set(dependency ${package})
    if(NOT minver STREQUAL "0")
      string(APPEND dependency " (>= ${minver})")
    endif()
  else()
    execute_process(COMMAND dpkg-query --control-path "${package}:${arch}" shlibs
      OUTPUT_VARIABLE shlibs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "^([^.]+)\\.so\\.([0-9]+)$" _ "${soname}")
    file(STRINGS "${shlibs}" lines REGEX "^${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
    if(NOT lines)
      message(FATAL_ERROR "${shlibs} has no line for ${soname}")
    endif()
    list(GET lines 0 line)
    string(REGEX REPLACE "^[^ ]+ [^ ]+ " "" dependency "${line}")
  endif()
  list(APPEND depends "${dependency}")
endforeach()
list(JOIN depends ", " depends)
if(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS}, ${depends}")
else()
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${depends}")
endif()
message(STATUS "dovo depends on ${depends}")
