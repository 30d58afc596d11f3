#include "cli/progress.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <system_error>

namespace vexo::cli {

namespace {

constexpr std::size_t kTrack = 12;         // the places between the brackets
constexpr char kMarker[] = "<=>";
constexpr std::size_t kMarkerSize = sizeof kMarker - 1;
constexpr auto kRedraw = std::chrono::milliseconds(200);

std::atomic<bool> progress_shown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

std::string SizeText(std::uint64_t size) {
    char text[32];
    if (size < (1ull << 30))
        std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(size >> 20));
    else
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(size) / static_cast<double>(1ull << 30));
    return text;
}

}  // namespace

bool ProgressLineShown() noexcept { return progress_shown.load(); }

bool ShowsProgress(std::uint64_t size, bool errIsTerminal, bool quiet) {
    return size >= kProgressMinimum && errIsTerminal && !quiet;
}

std::string ProgressFrame(const std::string& action, const std::string& name, std::uint64_t size, unsigned tick,
                          unsigned seconds) {
    // The marker runs from the left end to the right end and back: 2 * (kTrack - kMarkerSize) steps.
    const unsigned span = static_cast<unsigned>(kTrack - kMarkerSize);
    const unsigned step = tick % (2 * span);
    const std::size_t at = step <= span ? step : 2 * span - step;
    std::string track(kTrack, ' ');
    track.replace(at, kMarkerSize, kMarker);

    char clock[16];
    std::snprintf(clock, sizeof clock, "%u:%02u", seconds / 60, seconds % 60);
    const std::string tail = " (" + SizeText(size) + ")  [" + track + "]  " + clock;
    const std::string head = action + " ";
    std::string shown = name;
    const std::size_t room = kProgressWidth > head.size() + tail.size() ? kProgressWidth - head.size() - tail.size() : 0;
    if (shown.size() > room) shown = room > 3 ? "..." + shown.substr(shown.size() - (room - 3)) : "";
    std::string frame = head + shown + tail;
    if (frame.size() < kProgressWidth) frame.append(kProgressWidth - frame.size(), ' ');
    return frame.substr(0, kProgressWidth);
}

ProgressLine::ProgressLine(std::ostream& err, std::string action, std::string name, std::uint64_t size)
    : err_(err), action_(std::move(action)), name_(std::move(name)), size_(size) {
    Draw(0, 0);  // at once, so that the line is there however short the work
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the line stays as drawn until the operation ends.
    }
}

ProgressLine::~ProgressLine() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    err_.write(kProgressErase.data(), kProgressErase.size()).flush();
    progress_shown = false;
}

void ProgressLine::Draw(unsigned tick, unsigned seconds) {
    progress_shown = true;
    err_ << '\r' << ProgressFrame(action_, name_, size_, tick, seconds) << std::flush;
}

void ProgressLine::Run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (unsigned tick = 1; !wake_.wait_for(lock, kRedraw, [this] { return stop_; }); ++tick) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        Draw(tick, static_cast<unsigned>(elapsed.count()));
    }
}

}  // namespace vexo::cli
