// The POSIX backend's "no sharing": the exclusive flock that every open of a regular file takes,
// and the probe of the calls that Windows refuses for a file held with share mode 0.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace vexo::platform {

namespace detail {

bool LockExclusive(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return true;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool HeldElsewhere(const Path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;  // cannot look: let the operation itself decide
    bool held = false;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        held = errno == EWOULDBLOCK;
        break;
    }
    ::close(fd);  // releases the probe's lock
    if (held) errno = EWOULDBLOCK;
    return held;
}

}  // namespace detail

}  // namespace vexo::platform
