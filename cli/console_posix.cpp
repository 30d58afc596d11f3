// The POSIX backend of console.h.
#include "cli/console.h"
#include "cli/iconv_convert.h"

#include <langinfo.h>
#include <sys/stat.h>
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

bool ErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace

void PrepareStandardStreams() {
    // The terminal's encoding comes from the user's locale (LANG, LC_ALL, LC_CTYPE).
    std::setlocale(LC_ALL, "");
}

ToolIo StandardIo() {
    return ToolIo{std::cin, std::cout, std::cerr, Environment, ReadSecret, WriteCp936, ErrIsTerminal};
}

std::optional<std::string> FromCp936(const std::string& bytes, const std::string& target) {
    if (auto text = IconvConvert(bytes, "CP936", target.c_str())) return text;
    // A glibc without the CP936 name still has GBK, of which code page 936 is the same table.
    if (IconvKnows("CP936", target.c_str())) return std::nullopt;
    return IconvConvert(bytes, "GBK", target.c_str());
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

std::string SystemErrorText(std::uint32_t code) {
    return std::generic_category().message(static_cast<int>(code));
}

}  // namespace vexo::cli
