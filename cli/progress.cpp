#include "cli/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <system_error>
#include <vector>

namespace vexo::cli {

namespace {

constexpr std::size_t kTrack = 12;  // the places between the brackets
constexpr char kMarker[] = "<=>";
constexpr std::size_t kMarkerSize = sizeof kMarker - 1;
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr std::uint64_t kStepMs = 200;  // the marker moves one place in this time
constexpr std::uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;
constexpr char kGap[] = "  ";  // between the parts of the line

std::atomic<std::size_t> progress_width{0};  // of the line shown, 0 when none is
std::atomic<bool> progress_shown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");
static_assert(std::atomic<std::size_t>::is_always_lock_free, "read by a signal handler");

double Real(std::uint64_t n) { return static_cast<double>(n); }

std::string SizeText(std::uint64_t size) {
    char text[32];
    if (size < kGiB)
        std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(size / kMiB));
    else
        std::snprintf(text, sizeof text, "%.1f GiB", Real(size) / Real(kGiB));
    return text;
}

// "40/64 MiB", "0.5/1.5 GiB": both in the total's unit.
std::string AmountText(std::uint64_t done, std::uint64_t total) {
    char text[48];
    if (total < kGiB)
        std::snprintf(text, sizeof text, "%llu/%llu MiB", static_cast<unsigned long long>(done / kMiB),
                      static_cast<unsigned long long>(total / kMiB));
    else
        std::snprintf(text, sizeof text, "%.1f/%.1f GiB", Real(done) / Real(kGiB), Real(total) / Real(kGiB));
    return text;
}

// Minutes are not split into hours: 3725 seconds give "62:05".
std::string ClockText(std::uint64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02u", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
    return text;
}

// The marker runs from the left end to the right end and back: 2 * (kTrack - kMarkerSize) steps.
std::string Track(unsigned tick) {
    const unsigned span = static_cast<unsigned>(kTrack - kMarkerSize);
    const unsigned step = tick % (2 * span);
    // With 12 places and a marker of 3 the span is 9 and a full cycle 18 steps: tick 9 puts the
    // marker at the right end, tick 12 at 18 - 12 = 6 on its way back.
    const std::size_t at = step <= span ? step : 2 * span - step;
    std::string track(kTrack, ' ');
    track.replace(at, kMarkerSize, kMarker);
    return "[" + track + "]";
}

// The percentage, the rate and the time left of a measured run.
std::vector<std::string> MeasuredParts(std::uint64_t done, std::uint64_t total, std::uint64_t ms) {
    char percent[16], rate[32];
    // The cast drops the fraction: 40 of 64 MiB is 62.5 and shows as 62%, so 100% appears only
    // when all bytes are done.
    std::snprintf(percent, sizeof percent, "%u%%", static_cast<unsigned>(Real(done) * 100.0 / Real(total)));
    // Either zero would lead to a division by zero below. Three parts are returned here too,
    // because ProgressFrame removes the rate by its position.
    if (done == 0 || ms == 0) return {percent, "-- MiB/s", "-:-- left"};
    const double perSecond = Real(done) * 1000.0 / Real(ms);
    const double mib = perSecond / Real(kMiB);
    std::snprintf(rate, sizeof rate, mib < 10 ? "%.1f MiB/s" : "%.0f MiB/s", mib);
    // Whole seconds, rounded up (less a hair, for the rounding of the division): "0:00 left"
    // only when nothing is left.
    const double seconds = Real(total - done) / perSecond;
    // With 24 MiB left at 12 MiB/s the quotient is 2; if it came out a trace above 2, ceil alone
    // would give 3. With nothing left, ceil(-1e-9) is zero.
    return {percent, rate, ClockText(static_cast<std::uint64_t>(std::ceil(seconds - 1e-9))) + " left"};
}

}  // namespace

bool ProgressLineShown() noexcept { return progress_shown.load(); }

std::size_t ShownProgressWidth() noexcept { return progress_width.load(); }

std::size_t ProgressWidth(unsigned columns) {
    return columns == 0 ? kProgressWidth : std::min<std::size_t>(kProgressWidth, columns - 1);
}

bool ShowsProgress(std::uint64_t size, bool errIsTerminal, bool quiet) {
    return size >= kProgressMinimum && errIsTerminal && !quiet;
}

std::string ProgressFrame(const std::string& action, const std::string& name, const ProgressState& state, unsigned tick,
                          std::size_t width) {
    const bool several = state.files > 1;
    const bool measured = state.measured && state.total > 0;
    const std::uint64_t done = std::min(state.done, state.total);
    std::string amount;
    if (state.total > 0)
        amount = " (" + (several && measured ? AmountText(done, state.total) : SizeText(state.total)) + ")";
    std::vector<std::string> parts;
    if (measured)
        parts = MeasuredParts(done, state.total, state.milliseconds);
    else
        parts = {Track(tick), ClockText(state.milliseconds / 1000)};

    const auto joined = [&] {
        std::string tail = amount;
        for (const auto& part : parts) tail += kGap + part;
        return tail;
    };
    const std::string head = action + " ";
    const auto compose = [&] {
        if (several)
            return head + std::to_string(state.filesDone) + "/" + std::to_string(state.files) + " files" + joined();
        const std::string tail = joined();
        std::string shown = name;
        const std::size_t fixed = head.size() + tail.size();
        const std::size_t room = width > fixed ? width - fixed : 0;
        if (shown.size() > room) shown = room > 3 ? "..." + shown.substr(shown.size() - (room - 3)) : "";
        return shown.empty() ? action + tail : head + shown + tail;
    };
    // Too wide even without a name: the rate gives way first, then the last part, before the
    // line is cut.
    std::string frame = compose();
    while (frame.size() > width && !parts.empty()) {
        parts.erase(measured && parts.size() == 3 ? parts.begin() + 1 : parts.end() - 1);
        frame = compose();
    }
    if (frame.size() < width) frame.append(width - frame.size(), ' ');
    return frame.substr(0, width);
}

ProgressLine::ProgressLine(std::ostream& err, std::string action, std::string name, std::uint64_t total, unsigned files,
                           std::function<unsigned()> columns)
    : err_(err),
      action_(std::move(action)),
      name_(std::move(name)),
      total_(total),
      files_(files),
      columns_(std::move(columns)) {
    {
        const std::lock_guard lock(mutex_);
        Draw();  // at once, so that the line is there however short the work
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the line is drawn again only after a line of the report.
    }
}

ProgressLine::~ProgressLine() {
    {
        // The flag is set under the mutex so that Run cannot miss the wake-up between testing it
        // and going to sleep. The lock must be released before the join, since Run needs the mutex
        // to return. Erasing comes after the join, when no redraw can follow.
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(mutex_);
    Erase();
}

// Touches only atomics and not the mutex, so a job does not wait while the line is being written.
void ProgressLine::Advance(std::uint64_t bytes) {
    done_ += bytes;
    measured_ = true;
}

// A file that ends without any Advance also switches the line to its measured form, with "--" for
// the rate while no bytes are done.
void ProgressLine::FileDone() {
    ++filesDone_;
    measured_ = true;
}

void ProgressLine::Write(const std::string& text) {
    const std::lock_guard lock(mutex_);
    Erase();
    err_ << text << std::flush;
    // With a thread running, Run brings the line back at its next wake-up; without one, this is
    // the only redraw.
    if (!thread_.joinable() && filesDone_ < files_) Draw();
}

ProgressState ProgressLine::State() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return {.done = done_,
            .total = total_,
            .measured = measured_,
            .filesDone = filesDone_,
            .files = files_,
            .milliseconds =
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())};
}

void ProgressLine::Draw() {
    const ProgressState state = State();
    const std::size_t width = ProgressWidth(columns_ ? columns_() : 0);
    std::string frame =
        ProgressFrame(action_, name_, state, static_cast<unsigned>(state.milliseconds / kStepMs), width);
    if (shown_ && frame == drawn_) return;
    // A shorter frame (the terminal made narrower) would leave the end of the longer one.
    if (shown_ && frame.size() < drawn_.size()) Erase();
    shown_ = true;
    progress_width = frame.size();
    progress_shown = true;
    err_ << '\r' << frame << std::flush;
    drawn_ = std::move(frame);
}

void ProgressLine::Erase() {
    if (!shown_) return;
    err_.write(kProgressErase.data(), static_cast<std::streamsize>(drawn_.size() + 1)).put('\r').flush();
    shown_ = false;
    progress_shown = false;
    progress_width = 0;
}

void ProgressLine::Run() {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, which lets Write and the destructor in between redraws. It
    // returns true only once stop_ is set, and that ends the loop.
    while (!wake_.wait_for(lock, kRedraw, [this] { return stop_; }))
        if (filesDone_ < files_) Draw();
}

}  // namespace vexo::cli
