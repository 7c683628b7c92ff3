// The tests that end the scans of the reader stream and the splitters: one
// byte, or any member of a set. The scans are templates over them, so each
// loop compares one byte per step. Not installed.
#pragma once

#include "dstr.h"

namespace dstr_detail {

struct OneByte {
    unsigned char byte;
    bool operator()(unsigned char c) const { return c == byte; }
};

struct InSet {
    CharSet set;
    bool operator()(unsigned char c) const { return charset_contains(&set, c); }
};

}  // namespace dstr_detail
