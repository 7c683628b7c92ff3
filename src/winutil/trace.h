// What dovo decided, for whoever wants to know why a copy or a paste
// failed: a copy's failure is only its status, and the owner it leaves has
// no standard error. With DOVO_TRACE naming a file, the decision points of
// the clipboard layers and the command append one line each to it (the
// layer chosen and why, connections, timeouts, targets and types, the
// owner's events); unset or empty, nothing is written and nothing changes.
//
// A line never holds the clipboard's text, nor any part of it, nor
// anything computed from it but its length: callers pass sizes, names of
// types and of the display system's variables, never the text.
//
// Every line opens the file, appends itself with one write and closes it:
// no descriptor or setting is kept between lines (the library keeps no
// state), and the command, its owner and any other process writing at the
// same time each add whole lines at the end. The file is made 0600 and
// written only when it is a regular file reached without a symbolic link
// in its last part and is none of the process's standard streams (nor the
// file a copy reads, see keep_out_of): the trace never lands in the text a
// paste writes or a copy reads.
#pragma once

// On Windows the formatting is MinGW's own, which knows C99's %zu.
#if defined(__MINGW32__)
#define TRACE_PRINTF(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__) || defined(__clang__)
#define TRACE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define TRACE_PRINTF(fmt_index, first_arg)
#endif

namespace trace {

// Appends "TIME PID ROLE: MESSAGE", the message formatted as by printf, to
// the file DOVO_TRACE names; TIME is UTC to the millisecond and ROLE is
// "owner" in a clipboard owner process, "command" elsewhere. Control
// characters in the message show as '?', so that every line stays one
// line; a long message is cut. Never fails its caller, and leaves errno
// (and on Windows the last error) as it was.
void line(const char *format, ...) TRACE_PRINTF(1, 2);

// For a process about to detach (the owner, whose standard streams go to
// /dev/null and which leaves for "/"), in its own environment: a relative
// DOVO_TRACE is made absolute, so that its lines reach the file the
// command writes to; a DOVO_TRACE that is one of the standard streams it
// still has (the text a paste writes or a copy reads) is unset, as it is
// when the path cannot be made absolute: no trace rather than one in the
// user's text or in a file of the same name elsewhere.
void before_detach();

// For the command, on a source it reads its text from (a file it names):
// when DOVO_TRACE names that file, the trace is turned off for this
// process and the owner it starts, rather than written into the text.
void keep_out_of(int fd);

// A variable's value for a line: the value, or "(unset)".
inline const char *shown(const char *value)
{
    return value != nullptr ? value : "(unset)";
}

}  // namespace trace
