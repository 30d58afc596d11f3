#include "cli/files.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "cli/console.h"
#include "cli/errors.h"
#include "cli/messages.h"
#include "filecipher/output_file.h"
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

std::string ReadWholeFile(const std::string& path, const std::string& role) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("open", role, path);
    try {
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) Fail("read", role, path);
        return bytes;
    } catch (const std::ios_base::failure&) {  // libstdc++ raises read errors (a folder, say)
        Fail("read", role, path);
    }
}

void WriteWholeFile(const std::string& path, const std::string& bytes, const std::string& role) {
    WriteFileBy(path, role, [&](const ByteSink& sink) { sink(bytes.data(), bytes.size()); });
}

void WriteFileBy(const std::string& path, const std::string& role, const std::function<void(const ByteSink&)>& produce,
                 bool keepExisting) {
    const auto kept = [&] { return ToolFailure(ShownName(path) + ": exists; kept (--no-clobber)"); };
    const platform::PathStatus before = platform::StatPath(path);
    if (keepExisting && before.kind != platform::FileKind::Missing) throw kept();
    if (before.kind == platform::FileKind::Directory) {
        errno = EISDIR;
        Fail("write", role, path);
    }
    if (before.kind == platform::FileKind::Other) {
        errno = 0;
        std::ofstream out(path, std::ios::binary);
        if (!out) Fail("open", role, path);
        produce([&](const char* bytes, std::size_t size) {
            if (!out.write(bytes, static_cast<std::streamsize>(size))) Fail("write", role, path);
        });
        out.close();
        if (!out) Fail("write", role, path);
        return;
    }
    try {
        filecipher::OutputFile output = filecipher::OutputFile::Create(path);
        produce([&](const char* bytes, std::size_t size) { output.File().Write(bytes, size); });
        output.File().SetPermissions(before.kind == platform::FileKind::Regular ? before.permissions
                                                                                : platform::NewFilePermissions());
        output.File().FlushToDisk();
        if (!output.Replace(nullptr, false, keepExisting)) {
            const std::uint32_t code = platform::LastErrorCode();
            if (keepExisting && code == platform::ErrorCodeOf(platform::Condition::Exists)) throw kept();
            FailBecause("replace", role, path, SystemErrorText(code));
        }
    } catch (const platform::PlatformError& e) {
        FailBecause("write", role, path, SystemErrorText(e.code()));
    }
}

}  // namespace vexo::cli
