// The progress line of a long file operation, on standard error.
//
// The library runs a whole file in one call and reports nothing on the way, so there is no
// fraction done to show, and none is guessed: the line says what is known (the operation, the
// file and its size), moves a marker to and fro to show that the work goes on, and counts the
// time elapsed. A second thread draws it at once and then every 200 ms; it is cleared when the
// operation ends, before anything else is written. It is at most kProgressWidth characters wide,
// so that even a narrow terminal keeps it on one line.
//
// It appears only for files of kProgressMinimum bytes or more, when standard error is a
// terminal, and not with --quiet: never in a pipe, a file or a log.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>

namespace vexo::cli {

inline constexpr std::uint64_t kProgressMinimum = 16u << 20;  // 16 MiB
inline constexpr std::size_t kProgressWidth = 64;

// What erases the line: "\r", kProgressWidth spaces, "\r". A signal handler writes it when
// ProgressLineShown(), which is async-signal-safe.
inline constexpr auto kProgressErase = [] {
    std::array<char, kProgressWidth + 2> erase{};
    erase.fill(' ');
    erase.front() = erase.back() = '\r';
    return erase;
}();
bool ProgressLineShown() noexcept;

// Whether a file of `size` bytes gets a progress line.
bool ShowsProgress(std::uint64_t size, bool errIsTerminal, bool quiet);

// The line after `tick` redraws and `seconds` since the start, without line end or carriage
// return, padded with spaces to kProgressWidth: "encrypting NAME (SIZE)  [  <=>  ]  M:SS". A
// name too long for the width is shortened at its start to "...".
std::string ProgressFrame(const std::string& action, const std::string& name, std::uint64_t size, unsigned tick,
                          unsigned seconds);

// Draws the line on `err` from construction to destruction.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, std::string action, std::string name, std::uint64_t size);
    ~ProgressLine();  // stops the thread and clears the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void Draw(unsigned tick, unsigned seconds);
    void Run();

    std::ostream& err_;
    const std::string action_, name_;
    const std::uint64_t size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vexo::cli
