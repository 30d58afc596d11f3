// Internals of the platform layer shared by platform_common.cpp, file_calls.cpp and the two
// backends (and visible to the platform tests). Not part of the layer's interface: callers
// outside platform/ and tests/platform/ use platform.h only.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"

namespace vexo::platform::detail {

// The fault-injection hook: each public facility asks it once per call, after counting the call
// (file_calls.cpp), and fails the call as fault_injection.h describes when it answers true.
// Only the test variant (VEXO_FAULT_INJECTION) has a hook; in production it is a constant false
// and the branches on it vanish.
#ifdef VEXO_FAULT_INJECTION
bool Injected(faults::Facility facility, const Path& path);
// The clock of faults::SetClock, or nothing; whether faults::RefuseUnnamedFiles and
// faults::PretendDeletions are on.
std::optional<LocalTime> FixedClock();
bool UnnamedFilesRefused();
bool DeletionsPretended();
#else
constexpr bool Injected(faults::Facility, const Path&) noexcept { return false; }
inline std::optional<LocalTime> FixedClock() { return std::nullopt; }
constexpr bool UnnamedFilesRefused() noexcept { return false; }
constexpr bool DeletionsPretended() noexcept { return false; }
#endif

// Deletes the file at `path` at once, without the checks of DeleteFile; for RemovePendingFiles,
// so async-signal-safe on POSIX (unlink) and without allocation on Windows (DeleteFileA).
void DeletePathNow(const char* path) noexcept;

// The number of PendingFileGuards alive, and a pause of a millisecond that a signal handler may
// take (nanosleep; Sleep).
extern std::atomic<int> pending_guards;
// Set once RemovePendingFiles has begun: the process is ending, and no guard may make a file.
extern std::atomic<bool> stopping;
void PauseBriefly() noexcept;

// For the stop handlers (platform.h: the outputs under way and the last steps of a job); both
// async-signal-safe. StopMayWait: whether a stop that comes now is to wait. StopWaits: the
// same, and when it is so, `signal` is kept, to take effect once it may no longer wait
// (RaiseStopAgain).
bool StopMayWait() noexcept;
bool StopWaits(int signal) noexcept;
// The backend's way of making a stop that waited take effect: POSIX sends the signal to the
// process again (its handler then finds that it may not wait). Windows, whose handler waits on
// a thread of its own, keeps none.
void RaiseStopAgain(int signal) noexcept;

// Lossless UTF-8 <-> UTF-16 (the POSIX "ANSI code page"), portable C++:
//  - Utf8ToUtf16Lossless: well-formed UTF-8 (RFC 3629: shortest form, no encoded surrogates,
//    at most U+10FFFF) decodes to UTF-16, with surrogate pairs above U+FFFF. Every byte that
//    does not begin a well-formed sequence (a stray continuation byte, C0, C1, F5..FF, the lead
//    of an overlong form, of an encoded surrogate ED A0..ED BF, of a value above U+10FFFF, or
//    of a truncated sequence) widens on its own to the lone surrogate U+DC00 + byte, that is
//    U+DC80..U+DCFF, and decoding resumes at the next byte.
//  - Utf16ToUtf8Lossless: valid UTF-16 encodes to UTF-8; a lone low surrogate U+DC80..U+DCFF
//    narrows to the single byte (unit - 0xDC00); every other lone surrogate (a high surrogate
//    not followed by a low one, or a low surrogate U+DC00..U+DC7F) narrows to "?".
// Hence Utf16ToUtf8Lossless(Utf8ToUtf16Lossless(b)) == b for every byte string b. The other
// direction is the identity for every UTF-16 string without lone surrogates.
std::u16string Utf8ToUtf16Lossless(const std::string& bytes);
std::string Utf16ToUtf8Lossless(const std::u16string& text);

}  // namespace vexo::platform::detail
