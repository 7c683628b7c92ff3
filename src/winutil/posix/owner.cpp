#include "posix/owner.h"

#include "posix/clip_block.h"
#include "posix/detach.h"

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

bool spawn_owner(ClipBlock *block, size_t len, OwnerFn serve, int keep_fd, Parent parent,
                 Ready ready)
{
    Job job = {block, len, serve};
    if (!spawn_detached(serve_job, &job, keep_fd, parent, ready))
        return false;
    block_release(block);
    return true;
}

}  // namespace posix
