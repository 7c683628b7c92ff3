#ifndef WINUTIL_H
#define WINUTIL_H

/*
 * winutil: the clipboard functions and Windows-style path functions.
 *
 * Clipboard text is bytes ending at the first 0 byte, passed through
 * untranslated. Each clipboard function opens the clipboard, does its work
 * and closes it again before it returns; a clipboard held by another
 * program is not waited for.
 *
 * Paths use the backslash as separator; a forward slash is accepted and
 * turned into a backslash in every result. Returned texts come from malloc
 * and are released with free(). None of these functions prints.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Clipboard
 * ---------
 */

/* Empty the clipboard and place size bytes on it as text, a 0 byte added
 * when the last one is not 0. size 0 leaves the clipboard without text.
 * Returns 0; -147 for a null pointer or negative size (clipboard not
 * touched); -148 when the clipboard cannot be opened; -149 when the text
 * did not reach the clipboard. */
int     clip_set_text(const void *bytes, int32_t size);

/* A new copy of the clipboard's text up to its first 0 byte, terminated;
 * NULL when there is no text to be had. *size_out (when given) receives
 * the bytes of the copy including its terminator, or 0. */
char   *clip_get_text(uint32_t *size_out);

/* Length of the clipboard's text without its terminator; 0 when there is
 * none; -110 when the clipboard cannot be opened. */
int32_t clip_text_length(void);

/*
 * Paths
 * -----
 */

/* A normalised copy of path ('/' becomes '\'), or NULL when it holds
 * '*', '?', '"', '<', '>', '|', or a ':' anywhere but at index 1. */
char   *path_check(const char *path);

/* dir (NULL for empty), a backslash unless dir is empty or ends in a
 * slash, then name; checked as by path_check. */
char   *path_join(const char *dir, const char *name);

/* As path_join, with the ASCII letters lower-cased. */
char   *path_join_lower(const char *dir, const char *name);

/* Create the directory dir\name: 0, -64 (bad path), -67 (not created). */
int     path_make_dir(const char *dir, const char *name);

/* Remove the empty directory dir\name: 0, -76 (bad path), -79 (not removed). */
int     path_remove_dir(const char *dir, const char *name);

/* Delete the file dir\name: 0, -86 (bad path), -89 (not deleted). */
int     path_delete_file(const char *dir, const char *name);

#ifdef __cplusplus
}
#endif

#endif /* WINUTIL_H */
