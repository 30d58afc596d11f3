// The POSIX backend of terminal.h.
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <iterator>
#include <optional>
#include <ostream>

#include "platform/host_codepage.h"

namespace vexo::platform {

namespace {

// The terminal of the prompt and its settings from before it, for the signal handler. Set
// before the handler is installed and not changed while it is.
int gTerminal = -1;
termios gSaved{};

// The signals that end a process waiting at the prompt: Ctrl-C, Ctrl-\, kill, a terminal that
// hangs up.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Puts the terminal back, then lets the signal end the process as it would have: with the
// default action, delivered as soon as the handler returns (the signal is blocked until then).
void RestoreTerminalAndEnd(int number) {
    tcsetattr(gTerminal, TCSANOW, &gSaved);
    const char newline = '\n';  // the shell's prompt starts on a line of its own
    [[maybe_unused]] const ssize_t written = write(gTerminal, &newline, 1);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(number, &fallback, nullptr);
    raise(number);
}

// Echo off on the terminal `fd`, and the handler above for each of kEndingSignals that the
// process does not ignore, for as long as it lives; then the terminal's settings and the
// handlers of before.
class QuietTerminal {
public:
    QuietTerminal(int fd, const termios& saved) {
        gTerminal = fd;
        gSaved = saved;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // both are in place for the handler
        struct sigaction restore {};
        restore.sa_handler = RestoreTerminalAndEnd;
        sigemptyset(&restore.sa_mask);
        for (const int number : kEndingSignals) sigaddset(&restore.sa_mask, number);  // one at a time
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &restore, nullptr);
        }
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        // Flushed: what was typed before the prompt showed is not taken for the key.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    ~QuietTerminal() {
        tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }

private:
    struct sigaction previous_[std::size(kEndingSignals)]{};
};

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One line from `fd`, without its line end; nothing when the input ends before one (Ctrl-D, or a
// terminal gone). Byte by byte, so that nothing after the line is taken.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    for (;;) {
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

void PrepareStandardStreams() {
    // The terminal's encoding comes from the user's locale (LANG, LC_ALL, LC_CTYPE).
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);
}

// The prompts on the process's terminal, /dev/tty, whatever standard input and output are.
SecretReply ReadWithoutEcho(const std::vector<std::string>& prompts) {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    SecretReply reply;
    termios saved{};
    if (tcgetattr(fd, &saved) == 0) {
        const QuietTerminal quiet(fd, saved);
        reply.status = SecretReply::Status::Typed;
        for (const std::string& prompt : prompts) {
            WriteAll(fd, prompt);
            auto line = ReadLine(fd);
            WriteAll(fd, "\n");  // in place of the line end, which was not echoed
            if (!line) {
                reply = {.status = SecretReply::Status::EndOfInput, .lines = {}};
                break;
            }
            reply.lines.push_back(std::move(*line));
        }
    }
    close(fd);
    return reply;
}

bool WriteCp936(std::ostream& err, const std::string& cp936) {
    const auto text = FromCp936(cp936, nl_langinfo(CODESET));
    if (!text) return false;
    err << *text;
    return true;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

PathStatus StandardInputStatus() {
    PathStatus status;
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) {
        status.error = static_cast<std::uint32_t>(errno);
        return status;
    }
    status.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    return status;
}

namespace {

unsigned Columns(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace

unsigned StandardOutputColumns() { return Columns(STDOUT_FILENO); }

unsigned StandardErrorColumns() { return Columns(STDERR_FILENO); }

}  // namespace vexo::platform
