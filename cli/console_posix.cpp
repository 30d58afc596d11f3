// The POSIX backend of console.h.
#include "cli/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <system_error>

namespace vexo::cli {

namespace {

std::optional<std::string> Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Reads one line from standard input with echo off; nothing when it is no terminal.
std::optional<std::string> ReadSecret(const std::string& prompt) {
    termios saved{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
    std::cerr << prompt << std::flush;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // Byte by byte, straight from the descriptor, so that nothing after the line is taken from
    // the input that the verb reads next.
    std::string line;
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
    return line;
}

bool WriteCp936(std::ostream& err, const std::string& cp936) {
    const auto text = FromCp936(cp936, nl_langinfo(CODESET));
    if (!text) return false;
    err << *text;
    return true;
}

}  // namespace

void PrepareStandardStreams() {
    // The terminal's encoding comes from the user's locale (LANG, LC_ALL, LC_CTYPE).
    std::setlocale(LC_ALL, "");
}

ToolIo StandardIo() {
    return ToolIo{std::cin, std::cout, std::cerr, Environment, ReadSecret, WriteCp936};
}

std::optional<std::string> FromCp936(const std::string& bytes, const std::string& target) {
    iconv_t cd = iconv_open(target.c_str(), "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(target.c_str(), "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    std::string text(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());  // iconv does not write through it
    std::size_t inLeft = bytes.size();
    std::size_t done = 0;
    bool ok = true;
    for (bool flushing = false;;) {
        char* out = text.data() + done;
        std::size_t outLeft = text.size() - done;
        const std::size_t r =
            flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft) : iconv(cd, &in, &inLeft, &out, &outLeft);
        done = text.size() - outLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // then the shift sequence back to the initial state, if any
        } else if (errno == E2BIG) {
            text.resize(text.size() * 2);
        } else {
            ok = false;  // EILSEQ: not code page 936, or not representable in `target`; EINVAL: cut off
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    text.resize(done);
    return text;
}

std::string SystemErrorText(std::uint32_t code) {
    return std::generic_category().message(static_cast<int>(code));
}

}  // namespace vexo::cli
