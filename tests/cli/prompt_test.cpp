// The key prompt of the vexocrypt executable on a real terminal: the tool runs as a process
// whose controlling terminal is a pseudo-terminal, on which the test types as a person at the
// keyboard would, sends Ctrl-C and Ctrl-D, or signals the process while it waits. Standard
// output and standard error are files, so the terminal shows only what the prompt writes there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_util.h"

namespace vexo::test {
namespace {

// The block "01234567" (3031323334353637) under the key "12345678" is 8BB47A0CF0A9626D (DES-ECB,
// OpenSSL's des-ecb), and under the empty key, "????????", 9A5A166C7F6765D0. encrypt-cfg puts
// the MD5 of the cipher bytes (md5sum) before them.
const std::string kPlain = "01234567";
const std::string kCipher = HexBytes("8BB47A0CF0A9626D");
const std::string kCipherUnderEmptyKey = HexBytes("9A5A166C7F6765D0");
const std::string kCfg = "87725D1AAAEFD2865EC318F46890A1B6" + kCipher;

// How long the test waits for the tool to show something or to end before it calls the run a
// failure: a safety net against a tool that hangs, far beyond any run that works.
constexpr auto kPatience = std::chrono::seconds(30);

// One thing the person at the terminal does: waits until `shown` has appeared on the terminal
// (after what the step before waited for), then types `typed` or sends `signal`.
struct Step {
    const char* shown;
    std::string typed = {};
    int signal = 0;
};

// A pseudo-terminal: the test holds the master side, the tool gets the slave side as its
// controlling terminal. The test keeps the slave side open too, to read its settings after the
// tool has ended.
class Terminal {
public:
    Terminal() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~Terminal() {
        close(master_);
        if (slave_ >= 0) close(slave_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int Slave() const { return slave_; }
    const std::string& Shown() const { return shown_; }

    bool Echoes() const {
        termios settings{};
        return tcgetattr(slave_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    void Type(const std::string& text) const {
        if (write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "typing failed";
    }

    // Reads what the terminal shows until `text` has appeared after what was waited for before;
    // false when it has not within kPatience, or when `pid` has ended without showing it.
    bool WaitFor(const std::string& text, pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Found(text)) return true;
            if (!ReadFor(std::chrono::milliseconds(10)) && Ended(pid)) {
                while (ReadFor(std::chrono::milliseconds(100))) {
                }
                return Found(text);
            }
        }
        return false;
    }

    // Reads what the terminal shows while `pid` runs, and answers its wait status; nothing when it
    // has not ended within kPatience (it is then killed).
    std::optional<int> WaitForEnd(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return status;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return std::nullopt;
            }
            ReadFor(std::chrono::milliseconds(10));
        }
    }

    // Closes the slave side and reads the rest of what the terminal shows: once no process holds
    // the slave side, the master side gives all that was written and then an error.
    void CloseAndReadTheRest() {
        close(slave_);
        slave_ = -1;
        while (ReadFor(kPatience)) {
        }
    }

private:
    // Whether `text` has appeared after what was waited for before; then the next wait begins
    // after it.
    bool Found(const std::string& text) {
        const auto at = shown_.find(text, seen_);
        if (at == std::string::npos) return false;
        seen_ = at + text.size();
        return true;
    }

    // Whether `pid` has ended, without collecting its status.
    static bool Ended(pid_t pid) {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    // Appends what the master side gives within `wait` to shown_; false when nothing came.
    bool ReadFor(std::chrono::milliseconds wait) {
        pollfd p{.fd = master_, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        shown_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1, slave_ = -1;
    std::string shown_;
    std::size_t seen_ = 0;
};

// Starts the tool on `args` in a session of its own whose controlling terminal is `terminal`,
// with a clean environment (no VEXOCRYPT_KEY), standard input `in`, standard output and error
// the files `out` and `err`, and the signals' default actions, whatever the test inherited
// (a shell's background job ignores SIGINT and SIGQUIT); with `ignoreSigint`, SIGINT ignored.
pid_t Start(const std::vector<std::string>& args, int terminal, int in, int out, int err, bool ignoreSigint) {
    std::vector<std::string> words{VEXO_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {path.data(), nullptr};

    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe after fork() until the tool runs.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
        if (ignoreSigint) signal(SIGINT, SIG_IGN);
        if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(126);
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    return pid;
}

struct PromptCase {
    const char* name = "";
    std::vector<std::string> args = {};     // "@name": the file `name` in the test's folder
    std::optional<std::string> piped = {};  // standard input a pipe holding these bytes (else the terminal)
    bool out_on_terminal = false;           // standard output the terminal (else a file)
    bool sigint_ignored = false;            // the tool starts with SIGINT ignored
    std::vector<Step> steps = {};
    int code = 0;                                   // the exit status, when `signal` is 0
    int signal = 0;                                 // the signal that ended the tool (or the exit status 128 + it)
    std::string terminal = {};                      // all that the terminal shows
    std::map<std::string, std::string> after = {};  // the folder's files afterwards, by name
    std::string out = {};                           // all of standard output
    std::optional<std::string> err_has = {};        // a part of standard error; none: it is empty
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

// The folder holds `plain` ("01234567") and `cipher` (the same under the key "12345678") first.
const std::map<std::string, std::string> kBefore = {{"cipher", kCipher}, {"plain", kPlain}};
const Step kKey = {.shown = "Key: ", .typed = "12345678\n"};
const Step kKeyAgain = {.shown = "Key again: ", .typed = "12345678\n"};
// Each prompt, then the line end the tool writes in place of the one typed (no echo). The
// terminal turns LF into CR LF.
const std::string kAskedOnce = "Key: \r\n";
const std::string kAskedTwice = "Key: \r\nKey again: \r\n";

std::map<std::string, std::string> With(std::map<std::string, std::string> files, const std::string& name,
                                        const std::string& content) {
    files[name] = content;
    return files;
}

// clang-format off
const PromptCase kPromptCases[] = {
    {.name = "TypedTwiceToEncrypt", .args = {"encrypt", "@plain", "@out"}, .steps = {kKey, kKeyAgain},
     .terminal = kAskedTwice, .after = With(kBefore, "out", kCipher)},
    {.name = "TypedOnceToDecrypt", .args = {"decrypt", "@cipher", "@out"}, .steps = {kKey}, .terminal = kAskedOnce,
     .after = With(kBefore, "out", kPlain)},
    // cat a | vexocrypt encrypt-cfg: the string from the pipe, the key from the terminal.
    {.name = "StandardInputAPipe", .args = {"encrypt-cfg"}, .piped = kPlain, .steps = {kKey, kKeyAgain},
     .terminal = kAskedTwice, .after = kBefore, .out = kCfg},
    // cat a | vexocrypt encrypt -: the data from the pipe, the key from the terminal.
    {.name = "StandardInputAPipeIntoAFilter", .args = {"encrypt", "-"}, .piped = kPlain, .steps = {kKey, kKeyAgain},
     .terminal = kAskedTwice, .after = kBefore, .out = kCipher},
    {.name = "StandardInputAPipeIntoAFile", .args = {"decrypt", "-", "@out"}, .piped = kCipher, .steps = {kKey},
     .terminal = kAskedOnce, .after = With(kBefore, "out", kPlain)},
    // Encrypted bytes never reach the terminal: refused before the key is asked for.
    {.name = "EncryptedBytesRefusedOnTheTerminal", .args = {"encrypt", "@plain", "-"}, .out_on_terminal = true,
     .code = 1, .after = kBefore, .err_has = "standard output is a terminal: encrypted bytes are not written there"},
    {.name = "EncryptedStringRefusedOnTheTerminal", .args = {"encrypt-cfg"}, .piped = kPlain, .out_on_terminal = true,
     .code = 1, .after = kBefore, .err_has = "use --format hex, or redirect it (> FILE)"},
    // Decrypted bytes may go there: after the prompt, the terminal shows them.
    {.name = "DecryptedBytesShownOnTheTerminal", .args = {"decrypt", "@cipher", "-"}, .out_on_terminal = true,
     .steps = {kKey}, .terminal = kAskedOnce + kPlain, .after = kBefore},
    {.name = "EmptyLinesAreTheEmptyKey", .args = {"encrypt", "@plain", "@out"},
     .steps = {{.shown = "Key: ", .typed = "\n"}, {.shown = "Key again: ", .typed = "\n"}}, .terminal = kAskedTwice,
     .after = With(kBefore, "out", kCipherUnderEmptyKey), .err_has = "the key is empty, which means \"????????\""},
    {.name = "TwoKeysDiffer", .args = {"encrypt", "@plain", "@out"},
     .steps = {kKey, {.shown = "Key again: ", .typed = "12345679\n"}}, .code = 2, .terminal = kAskedTwice,
     .after = kBefore, .err_has = "the two keys typed differ"},
    {.name = "CtrlD", .args = {"encrypt", "@plain", "@out"}, .steps = {{.shown = "Key: ", .typed = "\x04"}}, .code = 2,
     .terminal = kAskedOnce, .after = kBefore, .err_has = "no key: the input ended at the prompt"},
    // Ctrl-D after part of a line hands that part over; the second ends the input.
    {.name = "CtrlDAfterPartOfALine", .args = {"decrypt", "@cipher", "@out"},
     .steps = {{.shown = "Key: ", .typed = "1234\x04\x04"}}, .code = 2, .terminal = kAskedOnce, .after = kBefore,
     .err_has = "no key: the input ended at the prompt"},
    {.name = "CtrlDAtTheSecondPrompt", .args = {"encrypt", "@plain", "@out"},
     .steps = {kKey, {.shown = "Key again: ", .typed = "\x04"}}, .code = 2, .terminal = kAskedTwice, .after = kBefore,
     .err_has = "no key: the input ended at the prompt"},
    // The signals: the terminal put back (the line end is the tool's), and the signal ends it.
    {.name = "CtrlC", .args = {"encrypt", "@plain", "@out"}, .steps = {{.shown = "Key: ", .typed = "\x03"}},
     .signal = SIGINT, .terminal = kAskedOnce, .after = kBefore},
    {.name = "CtrlCAtTheSecondPrompt", .args = {"encrypt", "@plain", "@out"},
     .steps = {kKey, {.shown = "Key again: ", .typed = "\x03"}}, .signal = SIGINT, .terminal = kAskedTwice,
     .after = kBefore},
    // Ignored by the caller (nohup, a background job): Ctrl-C stays ignored at the prompt.
    {.name = "CtrlCIgnoredByTheCaller", .args = {"encrypt", "@plain", "@out"}, .sigint_ignored = true,
     .steps = {{.shown = "Key: ", .typed = "\x03" + kKey.typed}, kKeyAgain}, .terminal = kAskedTwice,
     .after = With(kBefore, "out", kCipher)},
    {.name = "Terminated", .args = {"decrypt", "@cipher", "@out"}, .steps = {{.shown = "Key: ", .signal = SIGTERM}},
     .signal = SIGTERM, .terminal = kAskedOnce, .after = kBefore},
    {.name = "HungUp", .args = {"encrypt-cfg"}, .piped = kPlain, .steps = {{.shown = "Key: ", .signal = SIGHUP}},
     .signal = SIGHUP, .terminal = kAskedOnce, .after = kBefore},
};
// clang-format on

class Prompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompt, AsksOnTheTerminalWithoutEchoAndPutsItBack) {
    const PromptCase& c = GetParam();
    const ScratchDir dir, streams;
    for (const auto& [name, content] : kBefore) WriteFile(dir.Path(name), content);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a.starts_with('@') ? dir.Path(a.substr(1)) : a);

    Terminal terminal;
    ASSERT_TRUE(terminal.Echoes()) << "a new terminal echoes";
    // The piped bytes go into the pipe, and its writing end is closed, before the tool starts: a
    // tool that refuses before it reads leaves no writer facing a reader that has gone (SIGPIPE),
    // and one that reads finds all of them whenever it runs. The pipe holds PIPE_BUF bytes at least.
    int pipe_fds[2] = {-1, -1};
    if (c.piped) {
        ASSERT_LE(c.piped->size(), std::size_t{PIPE_BUF});
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        ASSERT_EQ(write(pipe_fds[1], c.piped->data(), c.piped->size()), static_cast<ssize_t>(c.piped->size()));
        close(pipe_fds[1]);
    }
    const int out = open(streams.Path("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int err = open(streams.Path("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    const pid_t pid = Start(args, terminal.Slave(), c.piped ? pipe_fds[0] : terminal.Slave(),
                            c.out_on_terminal ? terminal.Slave() : out, err, c.sigint_ignored);
    close(out);
    close(err);
    if (c.piped) close(pipe_fds[0]);
    ASSERT_GT(pid, 0);

    for (const Step& step : c.steps) {
        if (!terminal.WaitFor(step.shown, pid)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "no \"" << step.shown << "\" on the terminal; it shows \"" << terminal.Shown() << "\"";
        }
        EXPECT_FALSE(terminal.Echoes()) << "echo is on at \"" << step.shown << "\"";
        if (step.signal)
            kill(pid, step.signal);
        else
            terminal.Type(step.typed);
    }
    const std::optional<int> status = terminal.WaitForEnd(pid);
    ASSERT_TRUE(status) << "the tool did not end; the terminal shows \"" << terminal.Shown() << "\"";
    EXPECT_TRUE(terminal.Echoes()) << "echo is off after the tool ended";
    terminal.CloseAndReadTheRest();

    if (c.signal) {
        const bool bySignal = WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal;
        const bool byCode = WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + c.signal;
        EXPECT_TRUE(bySignal || byCode) << "wait status " << *status;
    } else {
        ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), c.code) << ReadFile(streams.Path("err"));
    }
    EXPECT_EQ(terminal.Shown(), c.terminal);  // the prompts only: the key is never echoed
    const std::string errText = ReadFile(streams.Path("err"));
    if (c.err_has)
        EXPECT_NE(errText.find(*c.err_has), std::string::npos) << errText;
    else
        EXPECT_EQ(errText, "");
    EXPECT_EQ(ToHex(ReadFile(streams.Path("out"))), ToHex(c.out));
    std::map<std::string, std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
        after[e.path().filename().string()] = ToHex(ReadFile(e.path().string()));
    std::map<std::string, std::string> expected;
    for (const auto& [name, content] : c.after) expected[name] = ToHex(content);
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(cli, Prompt, ::testing::ValuesIn(kPromptCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo::test
