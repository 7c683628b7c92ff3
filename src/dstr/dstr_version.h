/* The library's version, which is its own: it moves with the library's
 * interface, not with the dovo command's releases. The major number is
 * the shared library's soname (libdstr.so.<major>) and changes only when a
 * program built against the old interface would no longer work; the minor
 * number grows with every addition. The build reads the numbers from
 * here. dstr.h includes this header; see dstr_version() there. */
#ifndef DSTR_VERSION_H
#define DSTR_VERSION_H

#define DSTR_VERSION_MAJOR  1
#define DSTR_VERSION_MINOR  0
#define DSTR_VERSION_PATCH  0
#define DSTR_VERSION_STRING "1.0.0"

#endif /* DSTR_VERSION_H */
