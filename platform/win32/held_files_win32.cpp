// The Win32 backend's calls on the job's own open files (backend.h): a held source deleted,
// a target replaced by the job's output, the output moved to a free name. A file held with
// share mode 0 can be neither deleted nor replaced, so the job lets go of it first and keeps
// its claim (files_win32.cpp) until the name has changed.
#include <optional>
#include <utility>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace detail {

namespace {

// The identity of the file a handle has open.
std::optional<FileId> IdentityOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// The identity of the file at `path`, opened with no access, which no share mode blocks.
std::optional<FileId> IdentityAt(const Path& path) {
    const HANDLE h = OpenPath(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto id = IdentityOf(h);
    ::CloseHandle(h);
    return id;
}

// MoveFileEx with replace-existing, and write-through when `durable`. A target that any other
// handle holds cannot be replaced; the error says "access denied" either way. One held without
// sharing (another job) is said as the sharing violation it is, at once; one that some other
// program has open for a moment (an indexer, a virus scanner, a look at its attributes) is
// given a few short tries to be closed again. With `expected` (a job replacing the source it
// has claimed, ClaimFile), the target must still be that file before each try, so that a job
// that has let go of its source never replaces another job's result, and a holder is waited
// for too.
bool MoveOver(const Path& from, const Path& to, const std::optional<FileId>& expected, bool durable) {
    for (int attempt = 0;; ++attempt) {
        if (expected && IdentityAt(to) != expected) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        if (MovePath(from, to, MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0))) return true;
        if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
        const HANDLE h = OpenPath(to, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL);
        const DWORD probe = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        // A job that replaces its own source owns its claim, so another job that holds the file
        // only looks and lets go: worth waiting for.
        if ((probe == ERROR_SHARING_VIOLATION && !expected) || attempt == 9) {
            ::SetLastError(probe == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
            return false;
        }
        ::Sleep(static_cast<DWORD>(5 << (attempt < 3 ? attempt : 3)));
    }
}

// Closes a held file, keeping its claim, which the caller releases.
HANDLE LetGo(File& held, File::Impl* impl) noexcept {
    HANDLE claim = nullptr;
    if (impl) std::swap(claim, impl->claim);
    try {
        held.Close();
    } catch (const PlatformError&) {
    }
    return claim;
}

}  // namespace

bool HoldStopsDeletion() noexcept { return true; }

bool DeleteHeldFile(const Path& path, File& held) {
    // A file open without sharing cannot be deleted: the hold ends here, the claim after.
    const std::optional<FileId> id =
        held.impl_ && held.impl_->handle != INVALID_HANDLE_VALUE ? IdentityOf(held.impl_->handle) : std::nullopt;
    HANDLE claim = LetGo(held, held.impl_.get());
    bool deleted = platform::DeleteFile(path);
    // Believed only once the name no longer leads to the file: a read-only mount under Wine
    // answers TRUE and keeps it. A file whose deletion waits for another handle to close cannot
    // be opened any more, and counts as gone.
    if (deleted && id && IdentityAt(path) == id) {
        deleted = false;
        ::SetLastError(ERROR_FILE_EXISTS);
    }
    const DWORD error = ::GetLastError();
    File::Impl::ReleaseClaim(claim);
    ::SetLastError(error);
    return deleted;
}

bool ReplaceByOutput(const Path& from, File& output, const Path& to, File* heldTarget, bool durable) {
    if (IsReadOnly(to)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The output is open with FILE_SHARE_DELETE, so it can be moved while open; the target
    // cannot be replaced while a handle without sharing holds it, the job's own included, so
    // the job lets go of it first and then replaces it only while it is still the file it held.
    std::optional<FileId> held;
    HANDLE claim = nullptr;
    if (heldTarget) {
        if (heldTarget->impl_ && heldTarget->impl_->handle != INVALID_HANDLE_VALUE)
            held = IdentityOf(heldTarget->impl_->handle);
        claim = LetGo(*heldTarget, heldTarget->impl_.get());
        if (!held) {
            File::Impl::ReleaseClaim(claim);
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    (void)output;
    const bool moved = MoveOver(from, to, held, durable);
    const DWORD error = ::GetLastError();
    File::Impl::ReleaseClaim(claim);
    ::SetLastError(error);
    return moved;
}

bool MoveOutputTo(const Path& from, File& output, const Path& to, bool durable) {
    (void)output;  // open with FILE_SHARE_DELETE, so it can be moved while open
    if (MovePath(from, to, durable ? MOVEFILE_WRITE_THROUGH : 0)) return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) ::SetLastError(ERROR_FILE_EXISTS);
    return false;
}

}  // namespace detail

}  // namespace vexo::platform
