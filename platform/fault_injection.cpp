// The control side of fault injection (see fault_injection.h); compiled into
// vexo_platform_faulty only.
#include "platform/fault_injection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/platform_internal.h"

#ifndef VEXO_FAULT_INJECTION
#error "fault_injection.cpp belongs to the test variant of the platform layer only"
#endif

namespace vexo::platform::faults {

namespace {

// One instance per thread, reached through State(). Arm and Disarm set which call fails, and
// Injected advances the rest on each call.
struct ThreadState {
    bool armed = false;
    // Goes up before it is compared, so the first call after Arm is number 1 and an nth of 0
    // matches no call.
    std::uint64_t number = 0;  // calls since Arm
    std::uint64_t nth = 0;
    Persistence persistence = Persistence::Once;
    bool broken = false;  // FromThenOn: the armed call has happened
    Facility brokenFacility = Facility::FileExists;
    std::vector<Call> trace;
    std::function<void(std::uint64_t, const Call&)> observer;
};

ThreadState& State() {
    thread_local ThreadState state;
    return state;
}

// In the order of the enumerators.
// clang-format off
constexpr std::array<const char*, kFacilityCount> kNames = {
    "FileExists",  "DirectoryExists", "GetFileId",   "CreateDir", "DeleteFile", "RenameFile", "ReplaceFile",
    "Open",        "Size",            "Read",        "Write",     "Flush",      "Close",
    "Stat",        "FollowLinks",     "OpenUnnamed", "Status",    "Link",       "CarryOver",  "SetPermissions",
    "RemoveDir",
};
// clang-format on
static_assert(static_cast<std::size_t>(Facility::RemoveDir) + 1 == kFacilityCount, "kFacilityCount is up to date");
// A name left out would be a null entry at the end; one out of place moves the last one.
static_assert(std::ranges::none_of(kNames, [](const char* name) { return name == nullptr; }), "a name for each");
static_assert(std::string_view(kNames[static_cast<std::size_t>(Facility::RemoveDir)]) == "RemoveDir", "names in order");

}  // namespace

const char* FacilityName(Facility facility) { return kNames[static_cast<std::size_t>(facility)]; }

// Leaves the observer in place, so it can be set before or after arming.
void Arm(std::uint64_t nth, Persistence persistence) {
    ThreadState& s = State();
    s.armed = true;
    s.number = 0;
    s.nth = nth;
    s.persistence = persistence;
    s.broken = false;
    s.trace.clear();
}

// Leaves armed set, so later calls are still numbered, traced and shown to the observer; only the
// failures end.
void Disarm() {
    ThreadState& s = State();
    s.nth = 0;
    s.broken = false;
}

std::vector<Call> Trace() { return State().trace; }

void SetObserver(std::function<void(std::uint64_t, const Call&)> observer) { State().observer = std::move(observer); }

namespace {
std::mutex clock_mutex;
std::optional<LocalTime> fixed_clock;
std::atomic<bool> unnamed_refused{false};
std::atomic<bool> deletions_pretended{false};
}  // namespace

void SetClock(std::optional<LocalTime> when) {
    const std::lock_guard<std::mutex> lock(clock_mutex);
    fixed_clock = when;
}

void RefuseUnnamedFiles(bool refuse) { unnamed_refused = refuse; }

void PretendDeletions(bool pretend) { deletions_pretended = pretend; }

namespace {
std::atomic<int> any_thread_facility{-1};
std::atomic<std::uint64_t> any_thread_left{0};  // calls of the facility until the one that fails
}  // namespace

void ArmAnyThread(Facility facility, std::uint64_t nth) {
    // The count is stored before the facility, so a thread that sees the newly armed facility also
    // finds its count.
    any_thread_left = nth;
    any_thread_facility = nth == 0 ? -1 : static_cast<int>(facility);
}

}  // namespace vexo::platform::faults

namespace vexo::platform::detail {

std::optional<LocalTime> FixedClock() {
    const std::lock_guard<std::mutex> lock(faults::clock_mutex);
    return faults::fixed_clock;
}

bool UnnamedFilesRefused() { return faults::unnamed_refused; }

bool DeletionsPretended() { return faults::deletions_pretended; }

// Decides whether the current call fails. The process-wide arming is asked first, and a call it
// fails returns before the thread's own state is touched: it gets no number, no trace entry and no
// observer call.
bool Injected(faults::Facility facility, const Path& path) {
    if (faults::any_thread_facility.load() == static_cast<int>(facility)) {
        std::uint64_t left = faults::any_thread_left.load();
        // A failed exchange reloads left, so each caller leaves with a distinct value from before
        // its own decrement. With nth 3, callers see 3, 2 and 1, and only the one that saw 1
        // fails; at 0 nothing is taken.
        while (left > 0 && !faults::any_thread_left.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 1) {
            faults::any_thread_facility = -1;
            return true;
        }
    }
    faults::ThreadState& s = faults::State();
    if (!s.armed) return false;
    const std::uint64_t number = ++s.number;
    s.trace.push_back({facility, path});
    // Runs ahead of the failure checks, so the observer also sees the calls that are about to
    // fail.
    if (s.observer) s.observer(number, s.trace.back());
    // Persistent failure goes by facility, not number: if call 5 was an armed Write, call 6 as a
    // Read passes and call 7 as a Write fails.
    if (s.broken && facility == s.brokenFacility) return true;
    if (s.nth == 0 || number != s.nth) return false;
    if (s.persistence == faults::Persistence::FromThenOn) {
        s.broken = true;
        s.brokenFacility = facility;
    }
    return true;
}

}  // namespace vexo::platform::detail
