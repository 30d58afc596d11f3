// The POSIX backend's calls on the job's own open files (backend.h): a held source deleted,
// a target replaced by the job's output, the output moved to a free name.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // renameat2
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/posix/posix_internal.h"

namespace vexo::platform {

namespace {

// Renames `from` to `to` unless something stands at `to` (EEXIST then).
bool RenameNoReplace(const Path& from, const Path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // The file system does not know RENAME_NOREPLACE. A hard link fails when `to` exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        const int saved = errno;
        ::unlink(to.c_str());  // undo: keep the file under its old name only
        errno = saved;
        return false;
    }
    if (errno == EEXIST || errno == ENOENT) return false;
    // No hard links here (or `from` is a folder): check, then rename. Not atomic against a
    // `to` created in between.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

namespace detail {

bool HoldStopsDeletion() noexcept { return false; }

bool DeleteHeldFile(const Path& path, File& held) {
    struct stat st {
    }, mine{};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (IsReadOnlyFile(st)) {
        errno = EACCES;
        return false;
    }
    if (!held.impl_ || held.impl_->fd < 0 || ::fstat(held.impl_->fd, &mine) != 0 || !SameFile(st, mine)) {
        errno = ENOENT;  // the name leads elsewhere now: not the file this job read
        return false;
    }
    if (!DeletionsPretended() && ::unlink(path.c_str()) != 0) return false;
    // Believed only once the name no longer leads to the file.
    if (::stat(path.c_str(), &st) == 0 && SameFile(st, mine)) {
        errno = EEXIST;
        return false;
    }
    return true;
}

bool ReplaceByOutput(const Path& from, File& output, const Path& to, File* heldTarget, bool durable) {
    struct stat target {
    }, mine{}, named{}, held{};
    const bool targetThere = ::stat(to.c_str(), &target) == 0;
    if (targetThere && IsReadOnlyFile(target)) {
        errno = EACCES;
        return false;
    }
    if (!output.impl_ || output.impl_->fd < 0 || ::fstat(output.impl_->fd, &mine) != 0 ||
        ::stat(from.c_str(), &named) != 0 || !SameFile(mine, named)) {
        errno = ENOENT;
        return false;
    }
    if (heldTarget) {
        if (!targetThere || !heldTarget->impl_ || heldTarget->impl_->fd < 0 ||
            ::fstat(heldTarget->impl_->fd, &held) != 0 || !SameFile(target, held)) {
            errno = ENOENT;
            return false;
        }
    } else if (targetThere && HeldElsewhere(to)) {
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    if (durable) SyncFolder(FolderOf(to));
    return true;
}

bool MoveOutputTo(const Path& from, File& output, const Path& to, bool durable) {
    struct stat mine {
    }, named{};
    if (!output.impl_ || output.impl_->fd < 0 || ::fstat(output.impl_->fd, &mine) != 0 ||
        ::stat(from.c_str(), &named) != 0 || !SameFile(mine, named)) {
        errno = ENOENT;
        return false;
    }
    if (!RenameNoReplace(from, to)) return false;
    if (durable) SyncFolder(FolderOf(to));
    return true;
}

}  // namespace detail

}  // namespace vexo::platform
