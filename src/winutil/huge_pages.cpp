#include "huge_pages.h"

#ifdef __linux__
#include <sys/mman.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#endif

void advise_huge_pages(const void *p)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The mapping's bounds are only told by /proc/self/maps: "start-end
    // perms offset dev inode [name]". An anonymous private mapping has
    // inode 0 and no name ([heap] and [stack] have one).
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        uintptr_t start, end;
        char perms[5];
        unsigned long long inode;
        int name_at = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s %*s %*s %llu %n", &start, &end, perms,
                        &inode, &name_at) < 4)
            continue;
        if (at < start || at >= end)
            continue;
        // The format's last space has stepped over the line end too.
        if (std::strcmp(perms, "rw-p") == 0 && inode == 0 && line[name_at] == 0)
            madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
        break;
    }
    std::fclose(maps);
#else
    (void)p;
#endif
}
