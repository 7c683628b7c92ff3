// A view record over a string literal's own bytes, 0 bytes inside
// included. view() from dstr_testing.h takes a std::string, so given a
// literal it would point into a temporary that is gone by the next line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dstr.h"

namespace dovo_test {

template <size_t N>
DStr lit(const char (&text)[N])
{
    return dstr_view(text, static_cast<int32_t>(N - 1));
}

}  // namespace dovo_test
