// An in-memory clipboard behind clip_platform.h, for tests of the clipboard
// functions and of the command. It holds at most one text block, like the
// Windows clipboard with CF_TEXT, and can be told to act as held by another
// program, to fail one of the platform calls, or to hand its text out in
// pieces that may break off.
#pragma once

#include <cstddef>
#include <string>

namespace clip_memory {

// An empty clipboard, closed, with every failure switched off.
void reset();

// While on, opening the clipboard fails, as when another program holds it.
void set_held_by_other(bool on);

// While on, the named platform call fails: allocating a block, locking a
// block, the clipboard taking a block over, or handing out its block.
void set_fail_alloc(bool on);
void set_fail_lock(bool on);
void set_refuse_data(bool on);
void set_fail_get(bool on);

// While on, the clipboard hands its text out in pieces too (see
// clip_stream.h), as the POSIX clipboards do: every byte of its block, in
// pieces of at most 1000 bytes, given by turns through the sink's room and
// through put. Off, it has the Windows clipboard's whole block only.
void set_streams(bool on);

// While set, a streamed text breaks off once this many bytes are handed
// out (the transfer fails); -1 for never.
void set_stream_break(long bytes);

// Places a block holding exactly these bytes on the clipboard (no 0 byte
// is added), as another program might.
void preload(const std::string &bytes);

// Whether the clipboard holds a block, and the block's bytes.
bool has_text();
std::string block_bytes();

// Bookkeeping, to prove the bracket and the block ownership: opens and
// closes so far; whether it is open now; locks not yet unlocked; blocks
// allocated that neither the clipboard holds nor anyone has freed.
int opens();
int closes();
bool is_open();
int locks_held();
int loose_blocks();

}  // namespace clip_memory
