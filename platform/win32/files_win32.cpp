// The Win32 backend's open files (backend.h): opened with share mode 0 and claimed across
// processes, read, written, flushed, closed and looked at.
#include <cwchar>
#include <memory>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace detail {

namespace {

// A job's hold of a file across processes, beyond its share mode: a file open without sharing
// cannot be replaced on Windows, so a job must let go of its source just before it replaces it,
// and another job could open the old file in that moment and later replace the result with one
// made from the old content. So every job also owns a named mutex for the file's identity from
// its open until after the replacement (ReplaceByOutput, DeleteHeldFile); a job that finds it
// owned by another fails as if the file were held. False when another owns it; a mutex that
// cannot be made is no refusal.
//
// The name is the file's volume serial, file index and creation time: a file index that the
// system hands to a new file once the old one is gone (as Wine does, with inode numbers)
// comes with another creation time, so a claim that outlives its file for a moment never
// stands in another file's way.
bool ClaimFile(HANDLE file, HANDLE& claim) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return true;
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\vexocrypt-file-%08lx-%08lx%08lx-%08lx%08lx",
                  info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                  info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name);
    if (!mutex) return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD owned = ::WaitForSingleObject(mutex, 0);
        if (owned != WAIT_OBJECT_0 && owned != WAIT_ABANDONED) {
            ::CloseHandle(mutex);
            return false;
        }
    }
    claim = mutex;
    return true;
}

// The largest piece handed to one ReadFile or WriteFile.
constexpr std::size_t kMaxPiece = 1u << 30;

}  // namespace

File::Impl& Require(const std::unique_ptr<File::Impl>& impl, const char* what) {
    if (!impl || impl->handle == INVALID_HANDLE_VALUE)
        throw PlatformError(std::string(what) + ": the file is not open", ERROR_INVALID_HANDLE);
    return *impl;
}

bool IsOpen(const std::unique_ptr<File::Impl>& impl) noexcept { return impl && impl->handle != INVALID_HANDLE_VALUE; }

const Path& PathOf(const File::Impl& f) noexcept { return f.path; }

File Open(const Path& path, OpenMode mode) {
    DWORD access = GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    DWORD share = 0;
    switch (mode) {
    case OpenMode::ReadOnly: access = GENERIC_READ; break;
    case OpenMode::WriteExisting: break;
    case OpenMode::WriteTruncate: disposition = TRUNCATE_EXISTING; break;
    case OpenMode::CreateTruncate: disposition = CREATE_ALWAYS; break;
    case OpenMode::CreateNew:
        disposition = CREATE_NEW;
        share = FILE_SHARE_DELETE;
        break;
    }
    // Windows refuses to write a read-only file; Wine running as root would write it.
    if (access == GENERIC_WRITE && mode != OpenMode::CreateNew && IsReadOnly(path))
        Raise("cannot open for writing", path, ERROR_ACCESS_DENIED);
    const HANDLE h = OpenPath(path, access, share, disposition, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE)
        Raise(mode == OpenMode::CreateNew ? "cannot create" : "cannot open", path, ::GetLastError());
    auto impl = std::make_unique<File::Impl>();
    impl->handle = h;
    impl->path = path;
    File::Impl& opened = *impl;
    File file(std::move(impl));  // closes the handle on the way out below
    if (mode != OpenMode::CreateNew && !ClaimFile(h, opened.claim))
        Raise("cannot open (in use by another process)", path, ERROR_SHARING_VIOLATION);
    return file;
}

}  // namespace detail

File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

File::File(File&&) noexcept = default;

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (impl_ && impl_->handle != INVALID_HANDLE_VALUE) ::CloseHandle(impl_->handle);
        impl_ = std::move(other.impl_);  // the old Impl releases its claim
    }
    return *this;
}

File::~File() {
    if (impl_ && impl_->handle != INVALID_HANDLE_VALUE) ::CloseHandle(impl_->handle);
}

namespace detail {

std::uint64_t Size(File::Impl& f) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(f.handle, &size)) Raise("cannot read the size of", f.path, ::GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

namespace {

// Where a positional read or write starts: an OVERLAPPED offset, which on a handle opened for
// synchronous I/O makes the call positional; none for the file's own position.
struct Position {
    bool positional;
    std::uint64_t offset;
    OVERLAPPED At(std::size_t done) const {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        return at;
    }
};

std::size_t ReadAll(File::Impl& f, void* buffer, std::size_t count, const Position& from) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = count - done < kMaxPiece ? count - done : kMaxPiece;
        OVERLAPPED at = from.At(done);
        DWORD got = 0;
        if (!::ReadFile(f.handle, p + done, static_cast<DWORD>(piece), &got, from.positional ? &at : nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            Raise("cannot read", f.path, error);
        }
        if (got == 0) break;  // end of file
        done += got;
    }
    return done;
}

void WriteAll(File::Impl& f, const void* buffer, std::size_t count, const Position& to) {
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = count - done < kMaxPiece ? count - done : kMaxPiece;
        OVERLAPPED at = to.At(done);
        DWORD written = 0;
        if (!::WriteFile(f.handle, p + done, static_cast<DWORD>(piece), &written, to.positional ? &at : nullptr))
            Raise("cannot write", f.path, ::GetLastError());
        if (written < piece) Raise("cannot write all bytes to", f.path, ERROR_DISK_FULL);  // a short write
        done += written;
    }
}

}  // namespace

std::size_t Read(File::Impl& f, void* buffer, std::size_t count) { return ReadAll(f, buffer, count, {false, 0}); }

std::size_t ReadAt(File::Impl& f, void* buffer, std::size_t count, std::uint64_t offset) {
    return ReadAll(f, buffer, count, {true, offset});
}

void Write(File::Impl& f, const void* buffer, std::size_t count) { WriteAll(f, buffer, count, {false, 0}); }

void WriteAt(File::Impl& f, const void* buffer, std::size_t count, std::uint64_t offset) {
    WriteAll(f, buffer, count, {true, offset});
}

void FlushToDisk(File::Impl& f) {
    if (!::FlushFileBuffers(f.handle)) Raise("cannot flush", f.path, ::GetLastError());
}

void Close(File::Impl& f) {
    const HANDLE h = f.handle;
    f.handle = INVALID_HANDLE_VALUE;
    const BOOL closed = ::CloseHandle(h);
    const DWORD error = ::GetLastError();
    File::Impl::ReleaseClaim(f.claim);
    if (!closed) Raise("cannot close", f.path, error);
}

PathStatus Status(File::Impl& f) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(f.handle, &info)) Raise("cannot look at", f.path, ::GetLastError());
    PathStatus status;
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory
                  : ::GetFileType(f.handle) == FILE_TYPE_DISK        ? FileKind::Regular
                                                                     : FileKind::Other;
    status.id =
        FileId{info.dwVolumeSerialNumber, static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    status.links = info.nNumberOfLinks;
    status.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    status.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.modified = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                                info.ftLastWriteTime.dwLowDateTime);
    if (const auto changed = detail::ChangeTimeOf(f.handle)) status.changed = *changed;
    return status;
}

}  // namespace detail

}  // namespace vexo::platform
