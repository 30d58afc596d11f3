#include "cli/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <vector>

#include "cli/console.h"
#include "cli/errors.h"
#include "cli/messages.h"
#include "filecipher/output_file.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

[[noreturn]] void FailBecause(const char* what, const std::string& role, const std::string& path,
                              const std::string& why) {
    throw ToolFailure("cannot " + std::string(what) + " the " + role + " " + ShownName(path) +
                      (why.empty() ? "" : ": " + why));
}

// The file streams report failures through errno only.
[[noreturn]] void Fail(const char* what, const std::string& role, const std::string& path) {
    const int code = errno;
    FailBecause(what, role, path, code != 0 ? std::generic_category().message(code) : "");
}

}  // namespace

std::string ReadBounded(std::streambuf& in, std::size_t limit, const std::string& what) {
    std::string bytes;
    std::vector<char> piece(std::size_t{64} * 1024);
    for (;;) {
        // Once `limit` bytes are in, one more byte only tells whether there is more.
        const std::size_t room = limit - bytes.size();
        const std::size_t want = room == 0 ? 1 : std::min(room, piece.size());
        const std::streamsize got = in.sgetn(piece.data(), static_cast<std::streamsize>(want));
        if (got <= 0) return bytes;
        if (room == 0) {
            const bool mebibytes = limit % (std::size_t{1} << 20) == 0;
            throw ToolFailure(what + " is larger than " +
                              (mebibytes ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes"));
        }
        bytes.append(piece.data(), static_cast<std::size_t>(got));
    }
}

std::string ReadWholeFile(const std::string& path, const std::string& role, std::size_t limit) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("open", role, path);
    try {
        return ReadBounded(*in.rdbuf(), limit, "the " + role + " " + path);
    } catch (const std::ios_base::failure&) {  // libstdc++ raises read errors (a folder, say)
        Fail("read", role, path);
    }
}

std::uint32_t InputPermissions(const std::optional<std::string>& path, const ToolIo& io) {
    const platform::PathStatus input = path          ? platform::StatPath(*path)
                                       : io.inStatus ? io.inStatus()
                                                     : platform::PathStatus{};
    return input.kind == platform::FileKind::Regular ? input.permissions & 0777u : 0666u;
}

void WriteWholeFile(const std::string& path, const std::string& bytes, const std::string& role,
                    std::uint32_t permissions) {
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
    if (keepExisting && before.kind != platform::FileKind::Missing) throw kept();
    if (before.kind == platform::FileKind::Directory) {
        errno = EISDIR;
        Fail("write", role, path);
    }
    if (before.kind == platform::FileKind::Other) {
        errno = 0;
        std::ofstream out(target, std::ios::binary);
        if (!out) Fail("open", role, path);
        produce([&](const char* bytes, std::size_t size) {
            if (!out.write(bytes, static_cast<std::streamsize>(size))) Fail("write", role, path);
        });
        out.close();
        if (!out) Fail("write", role, path);
        return;
    }
    try {
        // Made before the output, which a failed replacement discards first.
        std::optional<platform::CommitGuard> lastSteps;
        filecipher::OutputFile output = filecipher::OutputFile::Create(target, {}, permissions);
        produce([&](const char* bytes, std::size_t size) { output.File().Write(bytes, size); });
        if (before.kind == platform::FileKind::Regular)
            output.File().SetPermissions(before.permissions);
        else
            output.SetNewPermissions();
        output.File().FlushToDisk();
        lastSteps.emplace();
        if (!output.Replace(nullptr, false, keepExisting)) {
            const std::uint32_t code = platform::LastErrorCode();
            if (keepExisting && code == platform::ErrorCodeOf(platform::Condition::Exists)) throw kept();
            FailBecause("replace", role, path, SystemErrorText(code));
        }
        lastSteps->Committed();
    } catch (const platform::PlatformError& e) {
        FailBecause("write", role, path, SystemErrorText(e.code()));
    }
}

}  // namespace vexo::cli
