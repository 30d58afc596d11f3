// The Win32 backend's open files (backend.h): opened with share mode 0 and claimed across
// processes (or standard input's own), read and written by overlapped calls, positioned,
// flushed, closed and looked at.
#include <cstdint>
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
    case OpenMode::ReadOnly:
    case OpenMode::ReadAsOpened: access = GENERIC_READ; break;
    case OpenMode::ReadShared:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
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
    const HANDLE h = OpenPath(path, access, share, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    if (h == INVALID_HANDLE_VALUE)
        Raise(mode == OpenMode::CreateNew ? "cannot create" : "cannot open", path, ::GetLastError());
    auto impl = std::make_unique<File::Impl>();
    impl->handle = h;
    impl->path = path;
    File::Impl& opened = *impl;
    File file(std::move(impl));  // closes the handle on the way out below
    if (mode != OpenMode::CreateNew && mode != OpenMode::ReadShared && !ClaimFile(h, opened.claim))
        Raise("cannot open (in use by another process)", path, ERROR_SHARING_VIOLATION);
    // A source is looked at once it is held (OpenedStatus): the look belongs to its open.
    if (mode == OpenMode::ReadOnly || mode == OpenMode::ReadAsOpened) opened.opened = Status(opened);
    return file;
}

std::optional<File> StandardInput(const Path& name) {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE || in == nullptr || ::GetFileType(in) != FILE_TYPE_DISK) return std::nullopt;
    HANDLE own = INVALID_HANDLE_VALUE;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, in, self, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) return std::nullopt;
    auto impl = std::make_unique<File::Impl>();
    impl->handle = own;
    impl->path = name;
    impl->ownPosition = false;
    LARGE_INTEGER at{};
    if (::SetFilePointerEx(own, LARGE_INTEGER{}, &at, FILE_CURRENT))
        impl->position = static_cast<std::uint64_t>(at.QuadPart);
    File file(std::move(impl));
    // A handle that cannot be looked at (Wine's for a file that its Unix parent opened) is read
    // as a stream.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(own, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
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

// An event for one call on the file: the File's own when no other call holds it, else one of the
// call's own. Released (or closed) when the call ends.
class CallEvent {
public:
    explicit CallEvent(File::Impl& f) : f_(f) {
        if (!f.eventBusy.exchange(true)) {
            if (!f.event) f.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (f.event) {
                event_ = f.event;
                shared_ = true;
                return;
            }
            f.eventBusy = false;
        }
        event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event_) Raise("cannot wait for", f.path, ::GetLastError());
    }
    ~CallEvent() {
        if (shared_)
            f_.eventBusy = false;
        else
            ::CloseHandle(event_);
    }
    CallEvent(const CallEvent&) = delete;
    CallEvent& operator=(const CallEvent&) = delete;
    HANDLE Get() const { return event_; }

private:
    File::Impl& f_;
    HANDLE event_ = nullptr;
    bool shared_ = false;
};

// One ReadFile or WriteFile of `count` bytes at `offset` on the overlapped handle, waited for:
// false with the system's error set when it fails.
bool Transfer(File::Impl& f, bool write, void* buffer, DWORD count, std::uint64_t offset, HANDLE event, DWORD& done) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    at.hEvent = event;
    ::ResetEvent(event);
    const BOOL started =
        write ? ::WriteFile(f.handle, buffer, count, nullptr, &at) : ::ReadFile(f.handle, buffer, count, nullptr, &at);
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
    done = 0;
    return ::GetOverlappedResult(f.handle, &at, &done, TRUE) != FALSE;
}

// Reads up to `count` bytes at `offset`, to the end of the file; a read that stops short at
// `end`, where the caller knows the file to end, is the end too.
std::size_t ReadAll(File::Impl& f, void* buffer, std::size_t count, std::uint64_t offset, std::uint64_t end = kNoEnd) {
    const CallEvent event(f);
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = count - done < kMaxPiece ? count - done : kMaxPiece;
        DWORD got = 0;
        if (!Transfer(f, false, p + done, static_cast<DWORD>(piece), offset + done, event.Get(), got)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            Raise("cannot read", f.path, error);
        }
        if (got == 0) break;  // end of file
        done += got;
        if (done < count && offset + done == end) break;
    }
    return done;
}

void WriteAll(File::Impl& f, const void* buffer, std::size_t count, std::uint64_t offset) {
    const CallEvent event(f);
    auto* p = const_cast<char*>(static_cast<const char*>(buffer));  // WriteFile only reads it
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = count - done < kMaxPiece ? count - done : kMaxPiece;
        DWORD written = 0;
        if (!Transfer(f, true, p + done, static_cast<DWORD>(piece), offset + done, event.Get(), written))
            Raise("cannot write", f.path, ::GetLastError());
        if (written < piece) Raise("cannot write all bytes to", f.path, ERROR_DISK_FULL);  // a short write
        done += written;
    }
}

}  // namespace

std::size_t Read(File::Impl& f, void* buffer, std::size_t count) {
    const std::size_t got = ReadAll(f, buffer, count, f.position);
    f.position += got;
    return got;
}

std::size_t ReadAt(File::Impl& f, void* buffer, std::size_t count, std::uint64_t offset, std::uint64_t end) {
    return ReadAll(f, buffer, count, offset, end);
}

void Write(File::Impl& f, const void* buffer, std::size_t count) {
    WriteAll(f, buffer, count, f.position);
    f.position += count;
}

void WriteAt(File::Impl& f, const void* buffer, std::size_t count, std::uint64_t offset) {
    WriteAll(f, buffer, count, offset);
}

std::uint64_t Position(File::Impl& f) { return f.position; }

void SetPosition(File::Impl& f, std::uint64_t offset) {
    f.position = offset;
    if (f.ownPosition) return;
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(f.handle, to, nullptr, FILE_BEGIN))
        Raise("cannot set the position in", f.path, ::GetLastError());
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

std::optional<PathStatus> OpenedStatus(const File::Impl& f) { return f.opened; }

}  // namespace detail

}  // namespace vexo::platform
