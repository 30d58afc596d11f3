/*
 * Reads inputs whole under a byte limit and writes results whole, wording the system errors it
 * meets as ToolFailure with the role and the path. The two readers share one loop, ReadUpTo, and
 * differ in where its bytes come from. WriteWholeFile is WriteFileBy with a single piece.
 * WriteFileBy looks at the target first and then either writes straight into a device or FIFO, or
 * gathers the pieces into a FileContent whose Place comes last.
 */
#include "cli/files.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cli/errors.h"
#include "cli/shown_name.h"
#include "library/file_content.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

// An empty `why` drops the colon too, so the message then ends at the path.
[[noreturn]] void FailBecause(const char* what, const std::string& role, const std::string& path,
                              const std::string& why) {
    throw ToolFailure("cannot " + std::string(what) + " the " + role + " " + ShownName(path) +
                      (why.empty() ? "" : ": " + why));
}

[[noreturn]] void Fail(const char* what, const std::string& role, const std::string& path, std::uint32_t code) {
    FailBecause(what, role, path, platform::SystemErrorText(code));
}

// All that `read(buffer, count)` hands over, at most `limit` bytes, as ReadBounded says.
std::string ReadUpTo(const std::function<std::size_t(char*, std::size_t)>& read, std::size_t limit,
                     const std::string& what) {
    std::string bytes;
    std::vector<char> piece(std::size_t{64} * 1024);
    for (;;) {
        // Once `limit` bytes are in, one more byte only tells whether there is more.
        const std::size_t room = limit - bytes.size();
        // With a limit of 100000 and full reads, the counts asked for are 65536, 34464 and then 1:
        // exactly 100000 bytes pass, and one more raises.
        const std::size_t want = room == 0 ? 1 : std::min(room, piece.size());
        const std::size_t got = read(piece.data(), want);
        if (got == 0) return bytes;
        if (room == 0) {
            // A limit of 67108864 reads "64 MiB", one of 4096 "4096 bytes".
            const bool mebibytes = limit % (std::size_t{1} << 20) == 0;
            throw ToolFailure(what + " is larger than " +
                              (mebibytes ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes"));
        }
        bytes.append(piece.data(), got);
    }
}

}  // namespace

std::string ReadBounded(std::streambuf& in, std::size_t limit, const std::string& what) {
    return ReadUpTo(
        [&](char* buffer, std::size_t count) {
            // A short count does not end the loop, only a count of zero or less does.
            const std::streamsize got = in.sgetn(buffer, static_cast<std::streamsize>(count));
            return got > 0 ? static_cast<std::size_t>(got) : std::size_t{0};
        },
        limit, what);
}

std::string ReadWholeFile(const std::string& path, const std::string& role, std::size_t limit) {
    // Declared outside the first try, so that a failure to open and one to read get different
    // words.
    std::optional<platform::File> file;
    try {
        file.emplace(platform::File::Open(path, platform::OpenMode::ReadShared));
    } catch (const platform::PlatformError& e) {
        Fail("open", role, path, e.code());
    }
    try {
        return ReadUpTo([&](char* buffer, std::size_t count) { return file->Read(buffer, count); }, limit,
                        "the " + role + " " + path);
    } catch (const platform::PlatformError& e) {
        Fail("read", role, path, e.code());
    }
}

std::uint32_t InputPermissions(const std::optional<std::string>& path, const ToolIo& io) {
    const platform::PathStatus input = path          ? platform::StatPath(*path)
                                       : io.inStatus ? io.inStatus()
                                                     : platform::PathStatus{};
    // The mask drops the set-user-ID, set-group-ID and sticky bits: 04755 gives 0755.
    return input.kind == platform::FileKind::Regular ? input.permissions & 0777u : 0666u;
}

void WriteWholeFile(const std::string& path, const std::string& bytes, const std::string& role,
                    std::uint32_t permissions) {
    // Empty `bytes` still reach Place, so the result is an empty file.
    WriteFileBy(
        path, role, [&](const ByteSink& sink) { sink(bytes.data(), bytes.size()); }, false, permissions);
}

void WriteFileBy(const std::string& path, const std::string& role, const std::function<void(const ByteSink&)>& produce,
                 bool keepExisting, std::uint32_t permissions) {
    const auto kept = [&] { return ToolFailure(ShownName(path) + ": exists; kept (--no-clobber)"); };
    // The file calls take the path in the library's form (on Windows "sub/o" is "sub\o", whose
    // temporary file is then made in sub); the messages name it as the user wrote it.
    const std::string target = platform::LibraryPath(path);
    const platform::PathStatus before = platform::StatPath(target);
    // Asked before anything is produced, and before the device branch, so that a device is kept as
    // well.
    if (keepExisting && before.kind != platform::FileKind::Missing) throw kept();
    if (before.kind == platform::FileKind::Directory)
        Fail("write", role, path, platform::ErrorCodeOf(platform::Condition::IsFolder));
    if (before.kind == platform::FileKind::Other) {  // a device or a FIFO, written as it is
        std::optional<platform::File> out;
        try {
            out.emplace(platform::File::Open(target, platform::OpenMode::WriteExisting));
        } catch (const platform::PlatformError& e) {
            Fail("open", role, path, e.code());
        }
        // The try stands around Write alone: what `produce` itself raises is not worded as a write
        // failure in this branch.
        produce([&](const char* bytes, std::size_t size) {
            try {
                out->Write(bytes, size);
            } catch (const platform::PlatformError& e) {
                Fail("write", role, path, e.code());
            }
        });
        // Closed explicitly, because an error may show up only at closing and must still fail the
        // job.
        try {
            out->Close();
        } catch (const platform::PlatformError& e) {
            Fail("write", role, path, e.code());
        }
        return;
    }
    try {
        FileContent content(target, permissions);
        // Gathered into large writes: a stream may hand over a few bytes at a time, and each
        // write is a call of the system (a slow one under Windows emulation).
        std::string pending;
        constexpr std::size_t kGather = std::size_t{64} << 10;
        produce([&](const char* bytes, std::size_t size) {
            // What is pending goes out before a piece that would not fit with it, which keeps the
            // bytes in order: 60000 pending and a piece of 10000 write the 60000 and leave 10000
            // pending. A piece of kGather or more finds `pending` empty by then and is written
            // directly.
            if (pending.size() + size > kGather && !pending.empty()) {
                content.Write(pending.data(), pending.size());
                pending.clear();
            }
            if (size >= kGather)
                content.Write(bytes, size);
            else
                pending.append(bytes, size);
        });
        if (!pending.empty()) content.Write(pending.data(), pending.size());
        // The bits come from the look taken at the start; a target that was missing then passes
        // nothing.
        const std::optional<std::uint32_t> existing =
            before.kind == platform::FileKind::Regular ? std::optional(before.permissions) : std::nullopt;
        // Place answers an error code when it is refused. With keepExisting, Exists means that
        // something took the name after the first check, so the message is the same as there.
        if (const auto refused = content.Place(existing, keepExisting)) {
            if (keepExisting && *refused == platform::ErrorCodeOf(platform::Condition::Exists)) throw kept();
            FailBecause("replace", role, path, platform::SystemErrorText(*refused));
        }
    } catch (const platform::PlatformError& e) {
        Fail("write", role, path, e.code());
    }
}

}  // namespace vexo::cli
