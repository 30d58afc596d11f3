#include "filecipher/file_des.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "des/des.h"
#include "platform/paths.h"

namespace vexo::filecipher {

namespace {

using platform::Condition;
using platform::ErrorCodeOf;
using platform::File;
using platform::FileKind;
using platform::OpenMode;

// The source's size is no longer the size it had when the job started.
struct SourceResized {};

}  // namespace

// --- TFileDES --------------------------------------------------------------------------------

TFileDES::TFileDES(const FilePlan& plan, std::u16string keyText, CipherMode mode, JobOptions options)
    : SourcePath(plan.source16),
      DestPath(plan.destination16),
      Mode(mode),
      SourceName(plan.source),
      After(plan.after),
      KeepExisting(plan.keepExisting),
      HeldSource(plan.heldSource),
      SourceBase(plan.sourceOffset),
      OpenedSource(plan.openedSource),
      Options(std::move(options)) {
    if (PrepareFiles(plan))
        KeyText = std::move(keyText);
    else
        Ready = false;
    platform::SecureZero(keyText.data(), keyText.size() * sizeof(char16_t));  // a refused job's copy
}

TFileDES::~TFileDES() {
    platform::SecureZero(KeyText.data(), KeyText.size() * sizeof(char16_t));
    if (MadeFolder.empty() || Placed) return;
    Output.reset();  // the new file first, which lives in that folder
    platform::RemoveDir(MadeFolder);
}

bool TFileDES::Refuse(FileProblem problem, std::uint32_t code, const std::string& path) {
    Outcome.failure = FileFailure{problem, code, path, {}};
    return false;
}

bool TFileDES::PrepareFiles(const FilePlan& plan) {
    if (plan.refusal) return Refuse(plan.refusal->problem, plan.refusal->code, plan.refusal->path);
    Target = plan.target;
    TargetBefore = plan.targetBefore;
    NewPermissions = plan.from.permissions & 0777u;
    try {
        // The new file beside the target. Its folder is made when missing, one level only.
        const std::string folder = platform::FolderPart(Target);
        if (plan.destinationFolder && plan.destinationFolder->Name() == folder) TargetFolder = plan.destinationFolder;
        try {
            Output.emplace(OutputFile::Create(Target, {}, NewPermissions, TargetFolder));
        } catch (const platform::PlatformError& e) {
            // Named after the folder: the temporary name means nothing to the caller.
            if (platform::StatPath(folder).kind != FileKind::Missing)
                return Refuse(FileProblem::NoOutput, e.code(), folder);
            if (!platform::CreateDir(folder)) return Refuse(FileProblem::NoFolder, platform::LastErrorCode(), folder);
            MadeFolder = folder;
            Output.emplace(OutputFile::Create(Target, {}, NewPermissions));
        }
        return true;
    } catch (const platform::PlatformError& e) {
        return Refuse(FileProblem::NoOutput, e.code(), e.path());
    } catch (...) {
        return Refuse(FileProblem::NoOutput, platform::LastErrorCode(), plan.destination);
    }
}

bool TFileDES::Encrypt() {
    if (!Ready || Mode != EncryptMode) return false;
    const bool placed = RunProcess();
    return Ready && placed;
}

bool TFileDES::Decrypt() {
    if (!Ready || Mode != DecryptMode) return false;
    const bool placed = RunProcess();
    return Ready && placed;
}

bool TFileDES::RunProcess() {
    Writing = false;
    try {
        return Process();
    } catch (const SourceResized&) {  // the run's files are closed, and its new file gone
        return Refuse(FileProblem::SourceChanged, ErrorCodeOf(Condition::Changed), SourceName);
    } catch (const SourceReadFailed& e) {
        Outcome.failure = FileFailure{FileProblem::NotRead, e.code(), SourceName, {}};
        throw;
    } catch (const platform::PlatformError& e) {
        Outcome.failure = Writing ? FileFailure{FileProblem::NotWritten, e.code(), Target, {}}
                                  : FileFailure{FileProblem::NotRead, e.code(), SourceName, {}};
        throw;
    }
}

void TFileDES::GiveAttributes(OutputFile& result, const File& source) {
    if (After == SourceAfter::Replaced) {
        Outcome.notCarried = result.File().CarryOver(source).notCarried;
        return;
    }
    // A destination that was there keeps its permission bits; a new one gets the source's
    // without the umask, as a copy by cp does, so that it is never more open than the source.
    // Owner and group are the caller's either way, so set-user-ID and set-group-ID go.
    if (TargetBefore.kind == FileKind::Regular)
        result.File().SetPermissions(TargetBefore.permissions & 0777u);
    else
        result.SetNewPermissions();
}

namespace {

// Windows of the source, and the memory of all the slices of a job together.
constexpr std::size_t kWindow = std::size_t{4} << 20;
constexpr std::size_t kSliceMemory = std::size_t{12} << 20;
constexpr std::size_t kSliceMinimum = std::size_t{64} << 10;
// Slices are cut at whole pages.
constexpr std::size_t kSliceUnit = 4096;
static_assert(kSliceMinimum % kSliceUnit == 0 && kSliceUnit % des::CacheLine == 0);
// Files smaller than this stay on one thread: starting threads would cost more than it gives.
constexpr std::uint64_t kParallelMinimum = std::uint64_t{1} << 20;
// How often a job of slices says how far it is.
constexpr std::uint64_t kProgressEvery = std::uint64_t{4} << 20;

// JobOptions::cancelled answered true.
struct JobCancelled {};

// Whether the held source is no longer as it was when it was opened: its size or its times.
// Raises what File::Status raises.
bool ChangedSince(const File& source, const platform::PathStatus& opened) {
    const platform::PathStatus now = source.Status();
    return now.size != opened.size || now.modified != opened.modified || now.changed != opened.changed;
}
// Bytes that start on a page, left as they come (no zeros written first).
class PageBytes {
public:
    explicit PageBytes(std::size_t size)
        : Bytes(static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{kSliceUnit}))) {}
    ~PageBytes() { ::operator delete (Bytes, std::align_val_t{kSliceUnit}); }
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;
    std::uint8_t* Data() const { return Bytes; }

private:
    std::uint8_t* Bytes;
};

}  // namespace

std::uint64_t TFileDES::RunWindows(File& source, File& output, std::uint64_t offset, std::uint64_t total) {
    // A window as large as what is left, and one read more to see the end, up to kWindow.
    const std::uint64_t left = total > offset ? total - offset : 0;
    const auto capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, left + 4096));
    // A source that said its size ends there, or else fails the job: a read that stops there
    // needs no other to see the end. One that said it was empty is read until a read finds none.
    FileWindow window(
        source, SourceBase + offset, capacity,
        [&](std::uint64_t at) {
            if (Options.cancelled && Options.cancelled()) throw JobCancelled{};
            if (Options.progress && at != SourceBase) Options.progress(at - SourceBase, total);
        },
        total != 0 ? SourceBase + total : FileWindow::UnknownEnd);
    BufferedFileSink sink(output, offset, left);
    // A block that failed fails the job; the discarded output takes the blocks before it along.
    if (!Des->Run(window, sink)) {
        Ready = false;
        return window.Next() - SourceBase;
    }
    // Whatever -j, a source read to an end other than its size fails; one that said it was
    // empty (a file of /proc) is read to its end.
    if (total != 0 && window.FileEnd() != SourceBase + total) throw SourceResized{};
    sink.Flush();
    return window.Next() - SourceBase;
}

void TFileDES::RunSlices(File& source, File& output, std::uint64_t end, std::uint64_t total) {
    // Slices of whole blocks, as large as the memory of all of them allows; no more threads than
    // slices of the least size fit in that memory. A slice is whole pages, so that no two
    // threads' buffers share a cache line.
    const unsigned asked = std::min<unsigned>(Options.threads, kSliceMemory / kSliceMinimum);
    std::uint64_t slice =
        std::max<std::uint64_t>(kSliceMinimum, std::min<std::uint64_t>(kWindow, kSliceMemory / asked));
    slice -= slice % kSliceUnit;
    const std::uint64_t slices = (end + slice - 1) / slice;
    const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(asked, slices));

    std::atomic<std::uint64_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    std::mutex failure;
    std::exception_ptr first;
    std::uint64_t reported = 0;
    // Everything a thread writes is made here, on the caller's thread, before any thread starts:
    // its block loop with its transforms (each transform in cache lines of its own,
    // des::CacheLine; the loop itself is only read while it runs) and its buffer, one block for
    // all, cut at whole pages. The threads then allocate nothing: no
    // memory of their own (under glibc each thread that allocates gets an arena, 64 MiB of
    // address space), and no object of one thread in a cache line that another writes.
    std::vector<std::unique_ptr<BlockLoop>> workers;
    for (unsigned t = 0; t < threads; ++t) workers.push_back(std::make_unique<BlockLoop>(KeyText, Mode, slice / 8));
    const PageBytes buffers(static_cast<std::size_t>(slice) * threads);
    // One thread's share: the next slice not taken, read, turned and written back in place, until
    // none is left or another thread failed. The caller's thread (0) also says how far it is.
    const auto work = [&](unsigned t) {
        try {
            BlockLoop& worker = *workers[t];
            std::uint8_t* const buffer = buffers.Data() + static_cast<std::size_t>(slice) * t;
            while (!stop) {
                if (Options.cancelled && Options.cancelled()) throw JobCancelled{};
                const std::uint64_t at = next.fetch_add(slice);
                if (at >= end) break;
                const auto n = static_cast<std::size_t>(std::min(slice, end - at));
                if (ReadSource(source, buffer, n, SourceBase + at) != n) throw SourceResized{};
                MemoryStream in(std::string_view(reinterpret_cast<const char*>(buffer), n));
                SpanSink out(buffer);
                if (!worker.Run(in, out)) throw std::bad_alloc();
                output.WriteAt(buffer, n, at);
                const std::uint64_t now = done += n;
                if (t == 0 && Options.progress && now - reported >= kProgressEvery) {
                    reported = now;
                    Options.progress(now, total);
                }
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failure);
            if (!first) first = std::current_exception();
            stop = true;
        }
    };
    // Threads of the platform's, which allocate nothing on the threads they start.
    struct Share {
        decltype(work)* run;
        unsigned t;
    };
    std::vector<Share> shares;
    shares.reserve(threads);
    std::vector<platform::Thread> helpers;
    helpers.reserve(threads);
    for (unsigned t = 1; t < threads; ++t) {
        shares.push_back({&work, t});
        auto helper = platform::Thread::Start(
            [](void* share) noexcept {
                const Share& s = *static_cast<const Share*>(share);
                (*s.run)(s.t);
            },
            &shares.back());
        if (!helper) break;  // no more threads to be had: those there do the rest
        helpers.push_back(std::move(*helper));
    }
    work(0);
    for (auto& h : helpers) h.Join();
    if (first) std::rethrow_exception(first);
}

bool TFileDES::Process() {
    struct ReleaseDes {
        std::unique_ptr<BlockLoop>& des;
        ~ReleaseDes() { des.reset(); }
    } releaseDes{Des};
    Outcome = {};

    // The last steps, from the last look at the source to its deletion, which a stop waits for.
    // Made before the output, so that a failure among them discards the output first.
    std::optional<platform::CommitGuard> lastSteps;
    // The preparation's file serves the first run; a repeated run makes another. Whatever
    // leaves this run before the replacement discards it.
    OutputFile output = Output ? std::move(*Output) : OutputFile::Create(Target, {}, NewPermissions, TargetFolder);
    Output.reset();

    const std::string& sourcePath = SourceName;
    std::optional<File> opened;
    File& source = HeldSource     ? *HeldSource
                   : OpenedSource ? *OpenedSource
                                  : opened.emplace(File::Open(sourcePath, OpenMode::ReadOnly));
    // The look that the open took: the size and times that the source is held to from here on.
    const platform::PathStatus status = source.OpenedStatus();
    if (status.kind != FileKind::Regular)
        throw platform::PlatformError("not a regular file: '" + sourcePath + "'", KindCode(status.kind), sourcePath);
    // The source streams through windows; a large one's whole blocks are shared among threads
    // first, and the windows do the rest: the tail, and whatever the file grew by meanwhile.
    try {
        const std::uint64_t size = status.size;
        const std::uint64_t total = size > SourceBase ? size - SourceBase : 0;
        Writing = true;  // from here on a raise concerns the result, unless a read of the source raised
        if (Options.beforeWriting) Options.beforeWriting(total, platform::FolderPart(Target));
        std::uint64_t offset = 0;
        if (Options.threads == 0 && total >= kParallelMinimum) Options.threads = platform::UsableProcessors();
        if (Options.threads > 1 && total >= kParallelMinimum) {
            offset = total / 8 * 8;
            RunSlices(source, output.File(), offset, total);
        }
        Des = std::make_unique<BlockLoop>(KeyText, Mode, (total - offset) / 8);
        const std::uint64_t end = RunWindows(source, output.File(), offset, total);
        if (!Ready) return false;
        if (HeldSource) HeldSource->SetPosition(SourceBase + end);
        if (Options.progress) Options.progress(total, total);
    } catch (const JobCancelled&) {
        const std::uint32_t code = ErrorCodeOf(Condition::Cancelled);
        Outcome.failure = FileFailure{FileProblem::Cancelled, code, sourcePath, {}};
        return false;
    }
    GiveAttributes(output, source);
    output.File().FlushToDisk();  // complete on disk before its name replaces anything

    lastSteps.emplace();
    // A source that is to be replaced or deleted must still be what was read: one that another
    // program has written to meanwhile (an append, say) would lose what it was given.
    if (After != SourceAfter::Kept && ChangedSince(source, status)) {
        const std::uint32_t code = ErrorCodeOf(Condition::Changed);
        Outcome.failure = FileFailure{FileProblem::SourceChanged, code, sourcePath, {}};
        return false;
    }
    // In place the job's own hold of the source must not stand in the way of its replacement.
    // The name too is on disk before a source goes on the strength of it.
    if (const auto refused = output.Replace(After == SourceAfter::Replaced ? &source : nullptr,
                                            After != SourceAfter::Kept, KeepExisting)) {
        const std::uint32_t code = *refused;
        const bool appeared = KeepExisting && code == ErrorCodeOf(Condition::Exists);
        Outcome.failure =
            FileFailure{appeared ? FileProblem::DestinationExists : FileProblem::NotReplaced, code, Target, {}};
        // In place the complete result is worth keeping when the source is only read-only, say;
        // not when another job holds the source, whose own result will take its place.
        if (After == SourceAfter::Replaced && code != ErrorCodeOf(Condition::InUse)) {
            Outcome.failure->kept = output.Name();
            output.Keep();
        }
        return false;
    }
    Placed = true;
    lastSteps->Committed();
    Outcome.madeFolder = MadeFolder;  // kept now that the result is in it
    if (After == SourceAfter::Deleted) {
        // The source is looked at again right before it goes: the result replaced the
        // destination on the strength of the first look, the deletion needs its own.
        std::optional<std::uint32_t> kept;
        try {
            if (ChangedSince(source, status)) kept = ErrorCodeOf(Condition::Changed);
        } catch (const platform::PlatformError& e) {
            kept = e.code();
        }
        if (!kept && !platform::DeleteHeldFile(sourcePath, source)) kept = platform::LastErrorCode();
        if (kept) {
            Outcome.failure = FileFailure{FileProblem::NotDeleted, *kept, sourcePath, {}};
            return false;
        }
    }
    return true;
}

// --- the file functions ----------------------------------------------------------------------

namespace {

bool RunJob(const FilePlan& plan, const char* Key, FileReport* report, const JobOptions& options, CipherMode mode) {
    if (plan.refusal) {  // nothing to prepare
        if (report) *report = FileReport{plan.refusal, {}, {}};
        return false;
    }
    TFileDES job(plan, KeyTextOf(Key ? Key : ""), mode, options);
    struct Copy {
        const TFileDES& job;
        FileReport* report;
        ~Copy() {
            if (report) *report = job.Report();
        }
    } copy{job, report};
    return mode == TFileDES::EncryptMode ? job.Encrypt() : job.Decrypt();
}

}  // namespace

bool EncryptFileTo(const FilePlan& plan, const char* Key, FileReport* report, const JobOptions& options) {
    return RunJob(plan, Key, report, options, TFileDES::EncryptMode);
}

bool DecryptFileTo(const FilePlan& plan, const char* Key, FileReport* report, const JobOptions& options) {
    return RunJob(plan, Key, report, options, TFileDES::DecryptMode);
}

}  // namespace vexo::filecipher
