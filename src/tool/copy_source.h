// The source of a copy (a file, standard input), read whole and once into
// one buffer, its text found on the way: what the clipboard is handed
// without another copy or another scan.
#pragma once

#include <cstddef>
#include <cstdio>

#ifdef __linux__
#include <pthread.h>
#endif

struct CopyText {
    char *text;     // len bytes with no 0 among them, and a 0 after them
    size_t len;
    size_t mapped;  // the size of the read-only mapping text is; 0: malloc'd
};

// Reads stream to its end and keeps what comes before the first 0 byte (a
// text is cut there; what follows is read, so that a writer is not cut off
// and its failure still counts, but not kept). True with *t filled; false,
// nothing to release, when the stream failed (a read error is not the end
// of the input, and must not reach the clipboard), memory ran out or the
// text is too long for the clipboard functions' 32-bit sizes.
//
// A large regular file's text is kept in a memory file of its own, mapped
// read-only and shared: a process forked to serve it takes none of its
// pages over (nothing to copy at the fork, nothing to free at the exit of
// the one that read it), and what is done to the file afterwards does not
// reach it. The largest are read by several threads at once, each its own
// range of the file, all of them joined before this returns: the kernel's
// work on the fresh pages is most of the read, and shared out. Smaller
// files, other sources, and systems without memory files are read into
// malloc'd memory.
bool read_copy_source(FILE *stream, CopyText *t);

#ifdef __linux__
// read_copy_source on a thread of its own, so that the caller reaches the
// display meanwhile: begun where the source is a regular file large
// enough for the thread to pay for itself. False, with nothing begun, for
// any other source or where no thread can be had: read it with
// read_copy_source then.
struct CopyRead {
    FILE *stream;
    CopyText text;
    bool ok;
    int error;  // errno of a failed read
    pthread_t thread;
};
bool begin_copy_read(FILE *stream, CopyRead *r);

// Waits for the read begin_copy_read began: read_copy_source's answer,
// errno set as it left it.
bool finish_copy_read(CopyRead *r, CopyText *t);
#endif

// Releases what read_copy_source filled in.
void release_copy_text(CopyText *t);
