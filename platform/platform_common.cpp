// What both backends share: a secret wiped, the pending files that a signal removes, the clock
// of the tests and calendar arithmetic, and the lossless UTF-8 codec (used by the POSIX backend
// as its "ANSI code page"; portable, so it is tested on both). The calls that reach the file
// system are in file_calls.cpp.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace vexo::platform {

void SecureZero(void* p, std::size_t n) noexcept {
    std::memset(p, 0, n);
    // The memory counts as read after this point, so the optimiser cannot drop the zeroing as a
    // store to an object about to die.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

LocalTime Now() {
    if (const auto fixed = detail::FixedClock()) return *fixed;
    return detail::Now();
}

LocalTime AddMilliseconds(const LocalTime& when, std::int64_t ms) {
    using namespace std::chrono;
    const sys_days day =
        year{when.year} / month{static_cast<unsigned>(when.month)} / std::chrono::day{static_cast<unsigned>(when.day)};
    const auto t = day + hours{when.hour} + minutes{when.minute} + seconds{when.second} +
                   milliseconds{when.millisecond} + milliseconds{ms};
    const sys_days newDay = floor<days>(t);
    const year_month_day ymd{newDay};
    const hh_mm_ss<milliseconds> clock{floor<milliseconds>(t - newDay)};
    return LocalTime{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(clock.hours().count()),
                     static_cast<int>(clock.minutes().count()),
                     static_cast<int>(clock.seconds().count()),
                     static_cast<int>(clock.subseconds().count())};
}

// --- pending files ---------------------------------------------------------------------------
//
// A fixed table, so that a signal handler can walk it: no allocation, no lock. A slot is free
// (0), being filled (1) or pending (2); only pending slots are deleted.

namespace {

constexpr std::size_t kPendingPathMax = 4096;
struct PendingSlot {
    std::atomic<int> state{0};
    char path[kPendingPathMax];
};
PendingSlot pending_files[kPendingSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

}  // namespace

int AddPendingFile(const Path& path) noexcept {
    if (path.empty() || path.size() >= kPendingPathMax || path.find('\0') != Path::npos) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        if (!pending_files[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(pending_files[i].path, path.c_str(), path.size() + 1);
        pending_files[i].state.store(2);
        return i;
    }
    return -1;
}

void RemovePendingFile(int slot) noexcept {
    if (slot >= 0 && slot < kPendingSlots) pending_files[slot].state.store(0);
}

namespace detail {
std::atomic<int> pending_guards{0};
std::atomic<bool> stopping{false};
}  // namespace detail

void RemovePendingFiles() noexcept {
    // From here on a new guard waits for the end instead of making a file that the walk below
    // could pass by: either the walk sees its guard and waits, or the guard sees this.
    detail::stopping.store(true);
    // A file being made is added in a moment; its thread cannot be stopped meanwhile.
    for (int waited = 0; detail::pending_guards.load() > 0 && waited < 2000; ++waited) detail::PauseBriefly();
    for (auto& slot : pending_files) {
        int expected = 2;
        if (slot.state.compare_exchange_strong(expected, 1)) detail::DeletePathNow(slot.path);
    }
}

// --- the outputs under way, and the last steps of a job --------------------------------------

namespace {

std::atomic<int> outputs_under_way{0};
std::atomic<int> committing{0};      // CommitGuards alive
std::atomic<bool> committed{false};  // a result has been put in place
std::atomic<int> waiting_stop{0};    // the signal of a stop that waits, 0 for none

// Lets a stop that waits take effect, once it may no longer wait.
void ResumeStopIfDue() noexcept {
    if (waiting_stop.load() == 0 || detail::StopMayWait()) return;
    if (const int signal = waiting_stop.exchange(0); signal != 0) detail::RaiseStopAgain(signal);
}

}  // namespace

namespace detail {

bool StopMayWait() noexcept { return committing.load() > 0 || (committed.load() && outputs_under_way.load() == 0); }

bool StopWaits(int signal) noexcept {
    // Kept first, so that a change of the counts after the look below finds it.
    waiting_stop.store(signal);
    if (StopMayWait()) return true;
    waiting_stop.store(0);
    return false;
}

}  // namespace detail

void OutputBegun() noexcept {
    ++outputs_under_way;
    ResumeStopIfDue();
}

void OutputEnded() noexcept { --outputs_under_way; }

CommitGuard::CommitGuard() noexcept { ++committing; }

CommitGuard::~CommitGuard() {
    --committing;
    ResumeStopIfDue();
}

void CommitGuard::Committed() noexcept { committed.store(true); }

namespace detail {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at bytes[i] and its scalar value; 0 when the byte
// at i does not begin one (Table 3-7 of the Unicode standard).
std::size_t DecodeOne(const std::string& bytes, std::size_t i, char32_t& value) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const std::size_t left = bytes.size() - i;
    const unsigned char b0 = at(i);
    if (b0 < 0x80) {
        value = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (left < 2 || !IsContinuation(at(i + 1))) return 0;
        value = static_cast<char32_t>((b0 & 0x1Fu) << 6 | (at(i + 1) & 0x3Fu));
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3) return 0;
        const unsigned char b1 = at(i + 1);
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F: overlong
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // ED A0..BF: surrogates
        if (b1 < lo || b1 > hi || !IsContinuation(at(i + 2))) return 0;
        value = static_cast<char32_t>((b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (at(i + 2) & 0x3Fu));
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4) return 0;
        const unsigned char b1 = at(i + 1);
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;  // F0 80..8F: overlong
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // F4 90..: above U+10FFFF
        if (b1 < lo || b1 > hi || !IsContinuation(at(i + 2)) || !IsContinuation(at(i + 3))) return 0;
        value = static_cast<char32_t>((b0 & 0x07u) << 18 | (b1 & 0x3Fu) << 12 | (at(i + 2) & 0x3Fu) << 6 |
                                      (at(i + 3) & 0x3Fu));
        return 4;
    }
    return 0;  // 80..BF, C0, C1, F5..FF
}

}  // namespace

// Length of the leading run of ASCII elements, which both codecs copy unchanged.
template <class String>
std::size_t AsciiPrefix(const String& s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<std::uint32_t>(s[i]) < 0x80) ++i;
    return i;
}

std::u16string Utf8ToUtf16Lossless(const std::string& bytes) {
    std::size_t i = AsciiPrefix(bytes);
    std::u16string out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == bytes.size()) return out;
    out.reserve(bytes.size());
    while (i < bytes.size()) {
        char32_t v = 0;
        const std::size_t n = DecodeOne(bytes, i, v);
        if (n == 0) {
            out += static_cast<char16_t>(0xDC00u + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (v >= 0x10000) {
            v -= 0x10000;
            out += static_cast<char16_t>(0xD800u + (v >> 10));
            out += static_cast<char16_t>(0xDC00u + (v & 0x3FFu));
        } else {
            out += static_cast<char16_t>(v);
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8Lossless(const std::u16string& text) {
    const std::size_t ascii = AsciiPrefix(text);
    std::string out(ascii, '\0');
    for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
    if (ascii == text.size()) return out;
    out.reserve(text.size());
    const auto put = [&](unsigned v) { out += static_cast<char>(static_cast<unsigned char>(v)); };
    for (std::size_t i = ascii; i < text.size(); ++i) {
        const unsigned u = text[i];
        if (u < 0x80) {
            put(u);
        } else if (u < 0x800) {
            put(0xC0 | u >> 6);
            put(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            const unsigned next = i + 1 < text.size() ? text[i + 1] : 0u;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                const unsigned v = 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
                put(0xF0 | v >> 18);
                put(0x80 | (v >> 12 & 0x3F));
                put(0x80 | (v >> 6 & 0x3F));
                put(0x80 | (v & 0x3F));
                ++i;
            } else {
                out += '?';  // lone high surrogate
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            if (u >= 0xDC80 && u <= 0xDCFF)
                put(u - 0xDC00);  // an escaped byte
            else
                out += '?';  // other lone low surrogate
        } else {
            put(0xE0 | u >> 12);
            put(0x80 | (u >> 6 & 0x3F));
            put(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace detail
}  // namespace vexo::platform
