// The progress line of a long file run or stream on standard error: how much is done, the rate
// and the time left, redrawn by a thread of its own.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>

namespace vexo::cli {

// A file of this many bytes or more gets a line (a run of several files: that many in all; a
// stream of a size not known: once that many are done), only when standard error is a terminal
// and not with --quiet: never in a pipe, a file or a log.
inline constexpr std::uint64_t kProgressMinimum = 16u << 20;  // 16 MiB
// The widest line; one less than the terminal's width where that is less.
inline constexpr std::size_t kProgressWidth = 64;

// What erases a line of the full width: "\r", kProgressWidth spaces, "\r"; a line of width W
// is erased by its first W + 1 characters and a "\r". A signal handler writes that when
// ProgressLineShown(), with the width ShownProgressWidth(); both are async-signal-safe.
inline constexpr auto kProgressErase = [] {
    std::array<char, kProgressWidth + 2> erase{};
    erase.fill(' ');
    erase.front() = erase.back() = '\r';
    return erase;
}();
bool ProgressLineShown() noexcept;
std::size_t ShownProgressWidth() noexcept;

// The width of the line on a terminal of `columns` columns (0: not known).
std::size_t ProgressWidth(unsigned columns);

// Whether a file of `size` bytes, or a run of files of `size` bytes in all, gets a progress line.
bool ShowsProgress(std::uint64_t size, bool errIsTerminal, bool quiet);

// How far a run is.
struct ProgressState {
    std::uint64_t done = 0;   // bytes done (more than `total` counts as `total`)
    std::uint64_t total = 0;  // bytes in all; 0 when not known
    bool measured = false;    // whether a job has said how far it is, or a file is done
    unsigned filesDone = 0;
    unsigned files = 1;              // more than 1: a run of several files
    std::uint64_t milliseconds = 0;  // since the start
    bool counting = false;           // a stream of a size not known: the bytes done are shown
};

// The line for `state`, without line end or carriage return, padded with spaces to `width`:
//
//   | run                    | the line                                                       |
//   |------------------------|----------------------------------------------------------------|
//   | one file, measured     | encrypting big.bin (64 MiB)  37%  12 MiB/s  0:04 left          |
//   | several, measured      | encrypting 3/10 files (40/64 MiB)  62%  12 MiB/s  0:02 left    |
//   | nothing said yet       | encrypting big.bin (64 MiB)  [ <=>        ]  0:01              |
//   | size unknown           | encrypting x  [ <=>        ]  0:01                             |
//   | a stream, size unknown | encrypting standard input  40 MiB  12 MiB/s  0:03              |
//
// Until a job has said how far it is, and for a size that is not known (a file of /proc says
// 0), nothing is guessed: the marker, after `tick` steps of one place (a step each 200 ms),
// moves to and fro and the time elapsed counts. The percentage is rounded down and the time
// left up; the rate is the bytes done over the time since the start, in MiB/s ("--" before
// there is one). A name too long for the width is shortened at its start to "...", or left out
// where not even that fits; a line still too wide leaves out its rate, then its last parts (the
// time left), and what is too wide after that is cut at the width.
std::string ProgressFrame(const std::string& action, const std::string& name, const ProgressState& state, unsigned tick,
                          std::size_t width = kProgressWidth);

// Draws the line on `err` from construction to destruction: at once, and then at most ten times
// a second, with the terminal's width read at each redraw (a terminal made narrower keeps it on
// one line too).
class ProgressLine {
public:
    // One file, `name`, of `total` bytes; or, with `files` more than 1, a run of that many files
    // of `total` bytes in all. `columns` answers the terminal's width (ToolIo::errColumns).
    ProgressLine(std::ostream& err, std::string action, std::string name, std::uint64_t total, unsigned files = 1,
                 std::function<unsigned()> columns = {});
    // A stream, `name`, of a size not known: counting the bytes done, drawn as soon as
    // kProgressMinimum bytes are.
    struct Counting {};
    ProgressLine(std::ostream& err, std::string action, std::string name, Counting,
                 std::function<unsigned()> columns = {});
    ~ProgressLine();  // stops the thread and erases the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Advance(std::uint64_t bytes);  // `bytes` more are done (JobOptions::progress); any thread
    void FileDone();                    // one more file has ended, however; any thread
    // Writes `text`, whole lines, with the line erased first; it is drawn again at the next
    // redraw unless every file is done. Any thread.
    void Write(const std::string& text);

private:
    ProgressState State() const;
    void Draw();   // with mutex_ held
    void Erase();  // with mutex_ held
    void Run();

    std::ostream& err_;
    const std::string action_, name_;
    const std::uint64_t total_;
    const unsigned files_;
    const std::function<unsigned()> columns_;
    const bool counting_ = false;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> done_{0};
    std::atomic<unsigned> filesDone_{0};
    std::atomic<bool> measured_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool shown_ = false;
    std::string drawn_;  // the frame on the terminal, when shown_
    std::thread thread_;
};

}  // namespace vexo::cli
