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
 *
 * Each function that returns a status has failure values of its own, so a
 * status alone says which call failed and why. Their names below carry the
 * function's name.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Statuses
 * --------
 */

#define WINUTIL_OK                   0      /* done */

#define CLIP_SET_TEXT_BAD_ARGUMENT   (-147) /* null bytes or negative size; clipboard untouched */
#define CLIP_SET_TEXT_NOT_OPENED     (-148) /* the clipboard could not be opened; unchanged */
#define CLIP_SET_TEXT_NOT_PLACED     (-149) /* emptied, but the text did not reach it */
#define CLIP_TEXT_LENGTH_NOT_OPENED  (-110) /* the clipboard could not be opened */

#define PATH_MAKE_DIR_BAD_PATH       (-64)  /* no path: a refused character, no name, no memory */
#define PATH_MAKE_DIR_FAILED         (-67)  /* the directory was not created */
#define PATH_REMOVE_DIR_BAD_PATH     (-76)  /* as PATH_MAKE_DIR_BAD_PATH */
#define PATH_REMOVE_DIR_FAILED       (-79)  /* the directory was not removed */
#define PATH_DELETE_FILE_BAD_PATH    (-86)  /* as PATH_MAKE_DIR_BAD_PATH */
#define PATH_DELETE_FILE_FAILED      (-89)  /* the file was not deleted */

/*
 * Clipboard
 * ---------
 */

/* Empty the clipboard and place size bytes on it as text, a 0 byte added
 * when the last one is not 0. size 0 leaves the clipboard without text.
 * Returns WINUTIL_OK, CLIP_SET_TEXT_BAD_ARGUMENT (nothing touched),
 * CLIP_SET_TEXT_NOT_OPENED (the clipboard is as it was) or
 * CLIP_SET_TEXT_NOT_PLACED (the clipboard is left empty). */
int     clip_set_text(const void *bytes, int32_t size);

/* A new copy of the clipboard's text up to its first 0 byte, terminated;
 * NULL when there is no text to be had. *size_out (when given) receives
 * the bytes of the copy including its terminator, or 0. */
char   *clip_get_text(uint32_t *size_out);

/* Length of the clipboard's text without its terminator; 0 when there is
 * none; CLIP_TEXT_LENGTH_NOT_OPENED when the clipboard cannot be opened. */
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

/* Create the directory dir\name: WINUTIL_OK, PATH_MAKE_DIR_BAD_PATH (no
 * call made) or PATH_MAKE_DIR_FAILED. */
int     path_make_dir(const char *dir, const char *name);

/* Remove the empty directory dir\name: WINUTIL_OK, PATH_REMOVE_DIR_BAD_PATH
 * (no call made) or PATH_REMOVE_DIR_FAILED. */
int     path_remove_dir(const char *dir, const char *name);

/* Delete the file dir\name: WINUTIL_OK, PATH_DELETE_FILE_BAD_PATH (no call
 * made) or PATH_DELETE_FILE_FAILED. */
int     path_delete_file(const char *dir, const char *name);

#ifdef __cplusplus
}
#endif

#endif /* WINUTIL_H */
