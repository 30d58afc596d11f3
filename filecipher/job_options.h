// How a file job runs, beyond what it does: how many threads share its blocks, what it says on
// the way, and when to give up. The defaults are what the DLL's exports need: the caller's
// thread only, nothing said, never given up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vexo::filecipher {

struct JobOptions {
    // Threads that share the whole blocks of a large file (1 MiB or more): 1 runs everything on
    // the caller's thread; more start threads of the job's own, each with TDes objects of its
    // own, which read and write their slices at their own offsets. The output is the same
    // either way. No more than 192 run: the slices' memory (12 MiB) holds no more. 0: every
    // processor the process may use (platform::UsableProcessors), asked only of a file large
    // enough to share.
    unsigned threads = 1;
    // Called on the caller's thread as the job goes, at most every few MiB and at the end:
    // bytes done, and the size the source had when the job started (0 when it said none).
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Asked before each window of the source, on any of the job's threads: once it answers
    // true, the job stops and answers false (FileProblem::Cancelled), leaving nothing behind.
    std::function<bool()> cancelled;
    // Called on the caller's thread once the source is open, before the first byte of the
    // result is written: the bytes the result takes (the source's size) and the folder it is
    // written in. It may wait: the tool holds a job back there until its result has room beside
    // those of the jobs before it, so that a full disk fails the files that -j 1 fails.
    std::function<void(std::uint64_t bytes, const std::string& folder)> beforeWriting;
};

}  // namespace vexo::filecipher
