// Huge pages for the memory a large text is read into: the text a paste
// receives.
#pragma once

#include <cstddef>

// The least room worth the advice below. A transparent huge page is 2 MiB:
// a smaller buffer can be backed by none, so advising it would only cost
// the read of /proc/self/maps.
constexpr size_t kHugePagesFrom = size_t{2} << 20;

// Asks the kernel to back the anonymous mapping that holds p with
// transparent huge pages, where it offers them on request (the "madvise"
// mode): each fresh 4 KiB page costs a fault of its own, some 16,000 for a
// 64 MiB text, where a huge page costs one per 2 MiB. The whole mapping is
// advised, never a part of it, so that the allocator can still grow it in
// place (mremap keeps the advice). Does nothing where p is not in such a
// mapping, or on systems without transparent huge pages.
void advise_huge_pages(const void *p);
