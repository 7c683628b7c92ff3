/* DSTR_API marks the declarations the library exports: its C interface.
 * The library is built with every other symbol hidden, so that the shared
 * library offers programs nothing they could come to depend on by mistake
 * (its C++ helpers among them). The mark is the same for the static
 * library, where it changes nothing. The Windows build is static only, so
 * there the mark is empty. dstr.h includes this header. */
#ifndef DSTR_EXPORT_H
#define DSTR_EXPORT_H

#if (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32) && !defined(__CYGWIN__)
#define DSTR_API __attribute__((visibility("default")))
#else
#define DSTR_API
#endif

#endif /* DSTR_EXPORT_H */
