# The library's sources and public headers, by name: its own build and the
# instrumented copy the fuzz targets link both take them from here.
set(DSTR_SOURCES
  charset.cpp
  dstr_assign.cpp
  dstr_case.cpp
  dstr_compare.cpp
  dstr_concat.cpp
  dstr_edit.cpp
  dstr_find.cpp
  dstr_fold_scan.cpp
  dstr_format.cpp
  dstr_read.cpp
  dstr_replace_all.cpp
  dstr_split.cpp
  dstr_storage.cpp
  dstr_version.cpp
  dstream.cpp
  dstream_split.cpp
  dstrlist_join.cpp)
set(DSTR_PUBLIC_HEADERS dstr.h dstr_export.h dstr_version.h dstream.h dstrlist.h)
list(TRANSFORM DSTR_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM DSTR_PUBLIC_HEADERS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
