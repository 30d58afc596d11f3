// The POSIX backend's carry-over (backend.h): a source's owner and group, extended attributes
// (POSIX ACLs among them) and permission bits given to its result; and the bits of a new file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace vexo::platform {

namespace {

// The names of the extended attributes of `fd`, or nothing (errno set) when they cannot be read.
std::optional<std::vector<std::string>> AttributeNames(int fd) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return std::nullopt;
        std::vector<char> list(static_cast<std::size_t>(size) + 1);
        const ssize_t n = ::flistxattr(fd, list.data(), list.size() - 1);
        if (n < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (n < 0) return std::nullopt;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n);) {
            const std::string name(list.data() + i);
            i += name.size() + 1;
            if (!name.empty()) names.push_back(name);
        }
        return names;
    }
}

// Copies one extended attribute; 0, or the errno of what failed.
int CopyAttribute(int from, int to, const std::string& name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) return errno;
        std::vector<char> value(static_cast<std::size_t>(size) + 1);
        const ssize_t n = ::fgetxattr(from, name.c_str(), value.data(), value.size() - 1);
        if (n < 0 && errno == ERANGE) continue;
        if (n < 0) return errno;
        return ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) == 0 ? 0 : errno;
    }
}

}  // namespace

namespace detail {

CarryReport CarryOver(File::Impl& f, const File::Impl& s) {
    CarryReport report;
    struct stat from {
    }, to{};
    if (::fstat(s.fd, &from) != 0) Raise("cannot look at", s.path, errno);
    if (::fstat(f.fd, &to) != 0) Raise("cannot look at", f.path, errno);
    const auto reason = [](int code) { return ": " + SystemErrorText(static_cast<std::uint32_t>(code)); };

    // The owner first: changing it may clear set-user-ID, which the permission bits then set.
    bool ownerKept = to.st_uid == from.st_uid, groupKept = to.st_gid == from.st_gid;
    if (!ownerKept || !groupKept) {
        if (::fchown(f.fd, from.st_uid, from.st_gid) == 0) {
            ownerKept = groupKept = true;
        } else {
            const int code = errno;
            if (!groupKept && ::fchown(f.fd, static_cast<uid_t>(-1), from.st_gid) == 0) groupKept = true;
            if (!ownerKept)
                report.notCarried.push_back("its owner (uid " + std::to_string(from.st_uid) + ")" + reason(code));
            if (!groupKept)
                report.notCarried.push_back("its group (gid " + std::to_string(from.st_gid) + ")" + reason(code));
        }
    }
    // Extended attributes, POSIX ACLs (system.posix_acl_access) among them.
    if (const auto names = AttributeNames(s.fd)) {
        for (const auto& name : *names)
            if (const int code = CopyAttribute(s.fd, f.fd, name))
                report.notCarried.push_back("its extended attribute " + name + reason(code));
    } else if (errno != ENOTSUP) {
        report.notCarried.push_back("its extended attributes" + reason(errno));
    }
    mode_t mode = from.st_mode & 07777;
    if ((!ownerKept || !groupKept) && (mode & (S_ISUID | S_ISGID))) {
        mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
        report.notCarried.push_back("its set-user-ID and set-group-ID bits, as its owner or group could not be kept");
    }
    if (::fchmod(f.fd, mode) != 0) Raise("cannot set the permissions of", f.path, errno);
    return report;
}

void SetPermissions(File::Impl& f, std::uint32_t mode) {
    if (::fchmod(f.fd, static_cast<mode_t>(mode & 07777)) != 0) Raise("cannot set the permissions of", f.path, errno);
}

}  // namespace detail

std::uint32_t NewFilePermissions(std::uint32_t requested) {
    requested &= 0777;
    // Linux shows the umask in /proc/self/status; reading it with umask(2) changes it for an
    // instant, for every thread, so that way is taken only without /proc. Read at every call: a
    // caller may change its umask between two jobs.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        std::size_t size = 0;
        ssize_t n = 0;
        while (size < sizeof text - 1 && (n = ::read(fd, text + size, sizeof text - 1 - size)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            size += static_cast<std::size_t>(n);
        }
        ::close(fd);
        text[size] = '\0';
        unsigned mask = 0;
        if (const char* line = std::strstr(text, "\nUmask:"); line && std::sscanf(line, "\nUmask: %o", &mask) == 1)
            return requested & ~mask;
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return requested & ~static_cast<unsigned>(mask);
}

}  // namespace vexo::platform
