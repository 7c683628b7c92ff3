#include "posix/owner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "posix/clip_block.h"
#include "posix/detach.h"
#include "posix/pages.h"

namespace posix {

namespace {

struct Job {
    ClipBlock *block;
    size_t len;
    OwnerFn serve;
};

// The detached process: serves the text and releases its copy of the block.
int serve_job(void *parm, int ready_fd)
{
    Job *job = static_cast<Job *>(parm);
    int status = job->serve(job->block->bytes, job->len, ready_fd);
    block_release(job->block);
    return status;
}

}  // namespace

bool spawn_owner(ClipBlock *block, size_t len, OwnerFn serve, int keep_fd, Parent parent)
{
    Job job = {block, len, serve};
    if (!spawn_detached(serve_job, &job, keep_fd, parent))
        return false;
    block_release(block);
    return true;
}

// A large text the command kept in a memory file reaches the owner as a
// shared mapping, which the fork does not map in: the first paste would
// fault its pages in a few at a time as it hands them on, some 13 ms for
// 64 MiB. One request maps them all at once, after the copy has been
// reported and before the first paste is served. Text in the owner's own
// memory is mapped already, and left as it is.
void map_text_in(const unsigned char *text, size_t len)
{
#ifdef MADV_POPULATE_READ
    if (len == 0)
        return;
    const uintptr_t from = page_start(text);
    const uintptr_t to = reinterpret_cast<uintptr_t>(text) + len;
    // Refused by a kernel without it: the pastes then fault them in.
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_READ);
#else
    (void)text;
    (void)len;
#endif
}

}  // namespace posix
