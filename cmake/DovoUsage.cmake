# The usage text the tests expect of `dovo -h`, written once in
# tests/support/usage.txt (exact bytes: the shell tests read the file
# itself). For the C++ tests and the fuzz targets it becomes the C string
# kUsageText in dovo_usage.h, in the directory DOVO_USAGE_INCLUDE_DIR names.
set(usage_file ${PROJECT_SOURCE_DIR}/tests/support/usage.txt)
set(DOVO_USAGE_INCLUDE_DIR ${PROJECT_BINARY_DIR}/usage)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${usage_file})
file(READ ${usage_file} usage)
# As a C literal, a line of the text to a line of the literal.
string(REPLACE "\\" "\\\\" usage "${usage}")
string(REPLACE "\"" "\\\"" usage "${usage}")
string(REPLACE "\t" "\\t" usage "${usage}")
string(REPLACE "\n" "\\n\"\n    \"" usage "${usage}")
file(CONFIGURE OUTPUT ${DOVO_USAGE_INCLUDE_DIR}/dovo_usage.h CONTENT
"// Generated from tests/support/usage.txt: the usage text dovo -h writes.
#ifndef DOVO_USAGE_H
#define DOVO_USAGE_H
static const char kUsageText[] =
    \"${usage}\";
#endif
" @ONLY)
