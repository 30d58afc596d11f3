#include "cli/files.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "cli/errors.h"

namespace vexo::cli {

namespace {

// The file streams report failures through errno only.
[[noreturn]] void Fail(const char* what, const std::string& role, const std::string& path) {
    const int code = errno;
    std::string reason = "cannot " + std::string(what) + " the " + role + " " + path;
    if (code != 0) reason += ": " + std::generic_category().message(code);
    throw ToolFailure(reason);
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
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) Fail("create", role, path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) Fail("write", role, path);
}

}  // namespace vexo::cli
