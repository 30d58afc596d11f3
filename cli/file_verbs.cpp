#include "cli/file_verbs.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/codepage.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "library/crypt_unit.h"
#include "library/source_claims.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

using platform::LibraryPath;
using platform::SystemErrorText;

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// Index of the last separator in `path` ("/" or a delimiter of the system), or npos.
std::size_t LastSeparator(const std::string& path) { return platform::LastDelimiter(path, platform::SeparatorRules()); }

// The outcome of one job, for the line that reports it.
struct Failure {
    std::string where;  // a path as ShownName shows it, or "encrypt SOURCE -> DEST"
    std::string reason;
};

// The system's reason, and "in use by another process" for a file that another job holds
// (flock's EWOULDBLOCK would read "Resource temporarily unavailable").
std::string Reason(std::uint32_t code) {
    if (code == platform::ErrorCodeOf(platform::Condition::InUse)) return "in use by another process";
    return SystemErrorText(code);
}

// --- the words for each FileProblem ---------------------------------------------------------
//
// Every line for a job that the library refused, or that failed while it ran, is
// "vexocrypt: FILE: WHAT", FILE the one of the job's files that it concerns, as the command line
// wrote it (ShownName), and WHAT the step and the system's reason. In the texts:
//
//   | {cause}  | the system's reason (Reason)                                 |
//   | {folder} | the folder that the failure concerns, quoted (QuotedName)    |
//   | {done}   | "encrypted" or "decrypted"                                   |
//   | {dest}   | DEST                                                         |
//   | {kept}   | in place, the name the complete result stays under, or "gone" |
//   | {outdir} | " (use --out-dir to write into it)", nothing under --out-dir  |

// The file a line names.
enum class Subject {
    Source,       // SOURCE (in place: FILE)
    Destination,  // DEST (in place: FILE)
    Job,          // "encrypt SOURCE -> DEST"
};

struct Wording {
    filecipher::FileProblem problem;
    Subject subject;
    std::string_view text;
    std::string_view inPlace = {};  // in place, when it differs: said of SOURCE
};

using P = filecipher::FileProblem;
using enum Subject;
// clang-format off
constexpr Wording kWordings[] = {
    {P::SourceMissing,         Source,      "{cause}"},
    {P::SourceIsFolder,        Source,      "Is a directory{recurse}"},
    {P::SourceNotRegular,      Source,      "Is not a regular file"},
    {P::SourceIsLink,          Source,      "is a symbolic link; --delete-source would leave the file it names"},
    {P::SameFile,              Job,         "the source and the destination are the same file (leave out DEST to work "
                                            "in place)"},
    {P::Busy,                  Source,      "in use by another job of this run"},
    {P::DestinationIsFolder,   Destination, "Is a directory{outdir}"},
    {P::DestinationNotRegular, Destination, "Is not a regular file (a FIFO, a device or a socket): nothing written"},
    {P::DanglingLink,          Destination, "is a symbolic link to a missing file"},
    {P::DestinationReadOnly,   Destination, "Read-only file: it cannot be replaced"},
    {P::DestinationExists,     Destination, "exists; kept (--no-clobber)"},
    {P::NoFolder,              Destination, "cannot create the folder {folder}: {cause}"},
    {P::NoOutput,              Destination, "cannot create the result in {folder}: {cause}"},
    {P::NotReplaced,           Destination, "cannot be replaced: {cause}; nothing written",
                                            "cannot be replaced: {cause}; the {done} file is {kept}"},
    {P::SourceChanged,         Source,      "changed while it was being {done}; kept, and nothing written",
                                            "changed while it was being {done}; left as it was"},
    {P::NotDeleted,            Source,      "{done} into {dest}, but not deleted: {cause}"},
    {P::Cancelled,             Source,      "cancelled; nothing written"},
    {P::NotRead,               Source,      "reading: {cause}"},
    {P::NotWritten,            Destination, "writing the result: {cause}"},
};
// clang-format on

// Every problem has its row, in the order of the enumeration.
constexpr bool EveryProblemInOrder() {
    for (std::size_t i = 0; i < std::size(kWordings); ++i)
        if (static_cast<std::size_t>(kWordings[i].problem) != i) return false;
    return static_cast<std::size_t>(P::NotWritten) + 1 == std::size(kWordings);
}
static_assert(EveryProblemInOrder(), "one row of kWordings for each FileProblem, in order");

class JobRunner {
public:
    explicit JobRunner(const FileRun& run) : run_(run) {}

    // Runs one job and writes its lines to `out`; answers whether it succeeded. Any thread.
    bool Run(const FileJob& job, const filecipher::JobOptions& options, std::ostream& out) {
        std::optional<Failure> failure;
        Paths paths{LibraryPath(job.source), job.inPlace ? LibraryPath(job.source) : LibraryPath(job.destination),
                    &job};
        try {
            failure = Attempt(job, paths, options, out);
        } catch (const platform::PlatformError& e) {
            failure = Failure{e.path().empty() ? Operation(job) : paths.Shown(e.path()), Reason(e.code())};
        } catch (const std::bad_alloc&) {
            failure = Failure{Operation(job), "failed: out of memory"};
        }
        if (failure) {
            out << kProgram << ": " << failure->where << ": " << failure->reason << "\n";
            return false;
        }
        if (run_.report && !run_.quiet)
            out << ShownName(job.source) << (job.inPlace ? "" : " -> " + ShownName(job.destination)) << ": " << Done()
                << "\n";
        return true;
    }

private:
    // A job's paths as the library receives them, and how to name a path the library reports.
    struct Paths {
        std::string source, destination;
        const FileJob* job;
        // As the command line wrote it, where it is one of the job's own paths.
        const std::string& Named(const std::string& path) const {
            if (path == source) return job->source;
            if (path == destination) return job->destination;
            return path;
        }
        std::string Shown(const std::string& path) const { return ShownName(Named(path)); }
    };

    const char* Verb() const { return run_.encrypt ? "encrypt" : "decrypt"; }
    const char* Done() const { return run_.encrypt ? "encrypted" : "decrypted"; }
    std::string Operation(const FileJob& job) const {
        return std::string(Verb()) + " " + ShownName(job.source) +
               (job.inPlace ? "" : " -> " + ShownName(job.destination));
    }

    // Why a source was not deleted: the job's own reasons by their codes, else the system's.
    std::string DeletionCause(std::uint32_t code) const {
        if (code == platform::ErrorCodeOf(platform::Condition::Changed))
            return "it changed while it was being " + std::string(Done());
        if (code == platform::ErrorCodeOf(platform::Condition::Exists))
            return "still there after the system reported it deleted";
        return Reason(code);
    }

    // Words the library's reason for a false answer, or for an error its run raised, by the row
    // of kWordings.
    Failure Refused(const FileJob& job, const Paths& paths, const filecipher::FileFailure& f, bool inPlace) const {
        const Wording& w = kWordings[static_cast<std::size_t>(f.problem)];
        const bool own = inPlace && !w.inPlace.empty();  // the in-place words
        const std::string_view text = own ? w.inPlace : w.text;
        std::string reason;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t open = text.find('{', i);
            reason.append(text.substr(i, open - i));
            if (open == std::string_view::npos) break;
            const std::size_t close = text.find('}', open);
            const std::string_view field = text.substr(open + 1, close - open - 1);
            if (field == "cause") reason += f.problem == P::NotDeleted ? DeletionCause(f.code) : Reason(f.code);
            if (field == "folder") reason += QuotedName(paths.Named(f.path));
            if (field == "done") reason += Done();
            if (field == "dest") reason += ShownName(job.destination);
            if (field == "kept") reason += f.kept.empty() ? "gone" : ShownName(f.kept);
            if (field == "outdir" && !run_.outDir) reason += " (use --out-dir to write into it)";
            if (field == "recurse") reason += run_.report ? " (use -r)" : " (use -r with --in-place or --out-dir)";
            i = close + 1;
        }
        switch (own ? Source : w.subject) {
        case Source: return {ShownName(job.source), reason};
        case Destination: return {ShownName(job.destination), reason};
        case Job: return {Operation(job), reason};
        }
        return {Operation(job), reason};
    }

    // The checks of the command line's own, the library's run and its report; a failure, or
    // nothing. Errors of the running job raise.
    std::optional<Failure> Attempt(const FileJob& job, const Paths& paths, const filecipher::JobOptions& options,
                                   std::ostream& out) {
        const std::string& source = paths.source;
        const std::string& destination = paths.destination;

        // The library plans the job once (in place the destination is the source, and the
        // library deletes or replaces the source on request); the checks of the command line's
        // own read that plan, and the job runs from it.
        std::optional<PlannedFileJob> planned;
        {
            const HostCodePage::Scope scope(run_.codePage);  // paths convert as the library's do
            if (job.input)
                planned.emplace(filecipher::PlanHeldSourceJob(job.input, job.source, destination, run_.keepExisting));
            else
                planned.emplace(source.c_str(), job.inPlace ? source.c_str() : destination.c_str(),
                                job.inPlace || run_.deleteSource, run_.keepExisting);
        }
        const filecipher::FilePlan& plan = planned->Plan();
        const platform::PathStatus& from = plan.from;
        if (plan.refusal && plan.refusal->problem == filecipher::FileProblem::SourceMissing &&
            plan.refusal->path == source)
            return Refused(job, paths, *plan.refusal, job.inPlace);  // before the checks below

        // The same file under another name is what the library works on in place when asked to
        // delete the source; --out-dir never means that.
        if (!job.inPlace && plan.sameFile && run_.outDir)
            return Failure{ShownName(job.source), "--out-dir would write over the file itself (use --in-place)"};
        const bool inPlace = job.inPlace || plan.after == filecipher::SourceAfter::Replaced;
        if (inPlace && from.kind == platform::FileKind::Regular) {
            // The library would write the result beside a read-only file and then leave it there,
            // refusing to replace the file.
            if (from.readOnly)
                return Failure{ShownName(job.source), "Read-only file: it cannot be replaced by its result"};
            if (from.links > 1 && !run_.breakLinks)
                return Failure{ShownName(job.source),
                               "has " + std::to_string(from.links) +
                                   " hard links: in place, the other names would keep the old bytes "
                                   "(--break-links to do it all the same)"};
        }
        // Only the forms for several files (run_.report) have more than one job to remember, and
        // the plan has seen the file at the destination (in place: the source), if there is one.
        const platform::PathStatus& there = inPlace ? from : plan.targetBefore;
        if (run_.report && there.kind != platform::FileKind::Missing) {
            const platform::FileId id = there.id;
            const std::lock_guard lock(writtenMutex_);
            for (const auto& [written, by] : written_)
                if (written == id)
                    return Failure{ShownName(job.source),
                                   (inPlace ? "already " + std::string(Done()) + " in this run"
                                            : ShownName(job.destination) + " was written in this run, from " + by)};
        }
        if (run_.codePage) {
            const std::string cp = std::to_string(run_.codePage->CodePage());
            for (const auto& [library, named] :
                 {std::pair(source, job.source), std::pair(destination, job.destination)})
                if (!(job.input && named == job.source) && !run_.codePage->ReachesPath(library))
                    return Failure{ShownName(named),
                                   "this name does not come through code page " + cp +
                                       " unchanged, so the library would miss the file under --codepage " + cp};
        }
        if (plan.refusal) return Refused(job, paths, *plan.refusal, inPlace);
        // Deleting one name of a file that has others leaves its bytes under them, as in place.
        if (!inPlace && run_.deleteSource && from.links > 1 && !run_.breakLinks)
            return Failure{job.source, "has " + std::to_string(from.links) +
                                           " hard links: --delete-source would leave the file under the other "
                                           "names (--break-links to do it all the same)"};

        filecipher::FileReport report;
        const bool ok = [&] {
            const HostCodePage::Scope scope(run_.codePage);
            try {
                return planned->Run(run_.key.c_str(), run_.encrypt, &report, options);
            } catch (const platform::PlatformError&) {
                if (!report.failure) throw;  // the report says what the error concerned
                return false;
            }
        }();
        for (const auto& item : report.notCarried)
            out << kProgram << ": warning: " << ShownName(job.source) << ": the result could not keep " << item << "\n";
        // The library makes a missing folder of the destination, one level: said, as cp would refuse.
        if (!report.madeFolder.empty() && !run_.quiet) {
            const std::size_t cut = LastSeparator(job.destination);
            out << kProgram << ": created folder "
                << ShownName(cut == std::string::npos ? report.madeFolder : job.destination.substr(0, cut)) << "\n";
        }
        if (!ok) {
            if (report.failure) return Refused(job, paths, *report.failure, inPlace);
            return Failure{Operation(job), "failed"};
        }
        if (const auto id = run_.report ? platform::GetFileId(destination) : std::nullopt) {
            const std::lock_guard lock(writtenMutex_);
            written_.emplace_back(*id, ShownName(job.source));
        }
        return std::nullopt;
    }

    const FileRun& run_;
    std::mutex writtenMutex_;
    std::vector<std::pair<platform::FileId, std::string>> written_;  // the files written, and from what
};

// What a job may touch, by what is known before any job runs: the NameKeys and the files of its
// paths and of the ends of their links (RunFileJobs says why that is enough).
struct Touched {
    std::vector<std::string> names;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> files;  // FileId: volume, index
};

Touched TouchedBy(const FileJob& job) {
    Touched t;
    for (const std::string& path : {LibraryPath(job.source), LibraryPath(job.destination)}) {
        t.names.push_back(NameKey(path));
        const platform::PathStatus status = platform::StatPath(path);
        if (status.link)
            if (const auto end = platform::FollowLinks(path); end && *end != path) t.names.push_back(NameKey(*end));
        if (status.kind != platform::FileKind::Missing) t.files.emplace_back(status.id.volume, status.id.index);
    }
    return t;
}

// The bytes that `job` is to read, as far as they are known before it runs: 0 for a source that
// says nothing of its size, or none at all.
std::uint64_t SourceSize(const FileJob& job) {
    if (job.input) {
        try {
            const std::uint64_t size = job.input->Size(), at = job.input->Position();
            return size > at ? size - at : 0;
        } catch (const platform::PlatformError&) {
            return 0;  // the job itself reports it
        }
    }
    const platform::PathStatus source = platform::StatPath(LibraryPath(job.source));
    return source.kind == platform::FileKind::Regular ? source.size : 0;
}

// The jobs of a run on up to FileRun::threads threads, as RunFileJobs describes.
class Batch {
public:
    Batch(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io)
        : run_(run),
          io_(io),
          runner_(run),
          // One job alone leaves "every usable processor" to its file, which asks only if it is
          // large enough to share.
          threads_(run.threads != 0  ? run.threads
                   : jobs.size() > 1 ? platform::UsableProcessors()
                                     : 0),
          entries_(jobs.size()),
          unstarted_(jobs.size()) {
        // Each job waits for the last earlier job that shares one of its keys: that one waits
        // in turn for the one before, and so on.
        std::map<std::string, std::size_t> lastByName;
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> lastByFile;
        const auto after = [](auto& last, const auto& key, std::size_t i, std::vector<std::size_t>& waits) {
            const auto [it, added] = last.try_emplace(key, i);
            if (!added && it->second != i) waits.push_back(std::exchange(it->second, i));
        };
        // A job alone waits for nothing, and its size matters only to a progress line.
        const bool progress = io.errIsTerminal() && !run.quiet;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            Entry& e = entries_[i];
            e.job = &jobs[i];
            if (jobs.size() > 1) {
                const Touched touched = TouchedBy(jobs[i]);
                for (const auto& name : touched.names) after(lastByName, name, i, e.after);
                for (const auto& file : touched.files) after(lastByFile, file, i, e.after);
            }
            if (!progress) continue;
            e.size = SourceSize(jobs[i]);
            total += e.size;
        }
        if (ShowsProgress(total, progress, run.quiet))
            line_.emplace(io.err, run.encrypt ? "encrypting" : "decrypting",
                          jobs.empty() ? "" : ShownName(jobs[0].source), total, static_cast<unsigned>(jobs.size()),
                          io.errColumns);
    }

    int Run() {
        // Each running job may hold a pending temporary file.
        const std::size_t workers = std::min(
            {std::size_t{std::max(threads_, 1u)}, entries_.size(), static_cast<std::size_t>(platform::kPendingSlots)});
        std::vector<std::thread> threads;
        try {
            while (threads.size() + 1 < workers) threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads to be had: the run goes on with those it has, the caller's at least.
        }
        Work();
        for (auto& t : threads) t.join();
        if (raised_) {
            // The error ends the run, as it would have after the jobs before it; what others
            // have done meanwhile is reported first.
            for (; written_ < entries_.size(); ++written_)
                if (entries_[written_].state == State::Done) Emit(entries_[written_].lines);
            line_.reset();
            std::rethrow_exception(raised_);
        }
        line_.reset();
        const bool all = std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.ok; });
        return all ? kExitSuccess : kExitFailure;
    }

private:
    enum class State { Waiting, Running, Done };
    struct Entry {
        const FileJob* job = nullptr;
        std::vector<std::size_t> after;  // earlier jobs that must be done first
        std::uint64_t size = 0;          // of the source, before the run
        State state = State::Waiting;
        bool writing = false;    // it has come as far as writing its result (MakeRoom)
        std::uint64_t room = 0;  // what its result may take, from then on
        bool ok = false;
        std::string lines;  // its report, once done
    };

    // One worker: takes the first job that may start, until none is left.
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (raised_) return;
            const std::optional<std::size_t> next = Next();
            if (!next) {
                if (unstarted_ == 0) return;
                changed_.wait(lock);
                continue;
            }
            Entry& e = entries_[*next];
            e.state = State::Running;
            const unsigned idle = threads_ > busy_ ? threads_ - busy_ : 0;
            const unsigned share = std::max(1u, idle / static_cast<unsigned>(unstarted_--));
            const unsigned threads = threads_ == 0 ? 0 : share;
            busy_ += threads;
            lock.unlock();
            bool ok = false;
            std::string text;
            try {
                std::ostringstream lines;
                ok = RunJob(*next, threads, lines);
                text = lines.str();
            } catch (...) {
                lock.lock();
                if (!raised_) raised_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            lock.lock();
            busy_ -= threads;
            e.state = State::Done;
            e.ok = ok;
            e.lines = std::move(text);
            for (; written_ < entries_.size() && entries_[written_].state == State::Done; ++written_)
                Emit(entries_[written_].lines);
            changed_.notify_all();
        }
    }

    // The first waiting job whose earlier jobs are done, with mutex_ held.
    std::optional<std::size_t> Next() {
        while (firstWaiting_ < entries_.size() && entries_[firstWaiting_].state != State::Waiting) ++firstWaiting_;
        for (std::size_t i = firstWaiting_; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            const auto done = [this](std::size_t j) { return entries_[j].state == State::Done; };
            if (e.state == State::Waiting && std::all_of(e.after.begin(), e.after.end(), done)) return i;
        }
        return std::nullopt;
    }

    // Holds job i back before it writes (JobOptions::beforeWriting) until every earlier job has
    // come as far or is done, and then, unless the free room of the result's file system holds
    // its result beside the whole results of every job under way, until every earlier job is
    // done. So the jobs under way never need more room than is free (unless something else
    // writes there), a job goes on with no less room than it would have after the earlier ones
    // one after the other, and a job that fails for want of room does so with the room it would
    // have then: a full disk fails the jobs that -j 1 fails.
    void MakeRoom(std::size_t i, std::uint64_t bytes, const std::string& folder) {
        const auto earlier = [&](bool (*ready)(const Entry&)) {
            return std::all_of(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i), ready);
        };
        // What a result may take beyond its bytes: its last block, and the file system's own.
        constexpr std::uint64_t kGrain = std::uint64_t{64} << 10;
        const std::uint64_t room = (bytes + kGrain - 1) / kGrain * kGrain + kGrain;
        std::unique_lock lock(mutex_);
        const auto wait = [&](bool (*ready)(const Entry&)) {
            changed_.wait(lock, [&] { return raised_ || earlier(ready); });  // an error ends the run anyway
        };
        wait([](const Entry& e) { return e.writing || e.state == State::Done; });
        std::uint64_t underWay = 0;
        for (const Entry& e : entries_)
            if (e.writing && e.state != State::Done) underWay += e.room;
        // Asked without the lock: meanwhile jobs under way only write what they were counted
        // for, or end, and no later one starts writing.
        lock.unlock();
        const std::optional<std::uint64_t> free = platform::FreeRoom(folder);
        lock.lock();
        if (!free || *free < underWay + room) wait([](const Entry& e) { return e.state == State::Done; });
        Entry& e = entries_[i];
        e.writing = true;
        e.room = room;
        changed_.notify_all();
    }

    bool RunJob(std::size_t i, unsigned threads, std::ostream& lines) {
        const Entry& e = entries_[i];
        std::uint64_t counted = 0;  // of the job's bytes, on the progress line
        filecipher::JobOptions options{.threads = threads, .progress = {}, .cancelled = {}, .beforeWriting = {}};
        if (entries_.size() > 1 && threads_ != 1)  // with one thread the earlier jobs are done
            options.beforeWriting = [this, i](std::uint64_t bytes, const std::string& folder) {
                MakeRoom(i, bytes, folder);
            };
        if (line_)
            options.progress = [&](std::uint64_t done, std::uint64_t) {
                // A file that has grown counts as the size it had; one of /proc, which said 0, as 0.
                const std::uint64_t now = std::min(done, e.size);
                if (now > counted) line_->Advance(now - std::exchange(counted, now));
            };
        const bool ok = runner_.Run(*e.job, options, lines);
        if (line_) {
            line_->Advance(e.size - counted);
            line_->FileDone();
        }
        return ok;
    }

    void Emit(const std::string& lines) {
        if (lines.empty()) return;
        if (line_)
            line_->Write(lines);
        else
            io_.err << lines << std::flush;
    }

    const FileRun& run_;
    const ToolIo& io_;
    JobRunner runner_;
    unsigned threads_;  // the run's, resolved; 0 for a job alone, whose file asks if it needs to
    std::optional<ProgressLine> line_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    std::size_t unstarted_;
    std::size_t firstWaiting_ = 0;
    std::size_t written_ = 0;  // the jobs whose lines are written
    unsigned busy_ = 0;        // the threads of the running jobs
    std::exception_ptr raised_;
};

}  // namespace

std::vector<FileJob> PlanFileJobs(const std::vector<std::string>& operands, bool inPlace,
                                  const std::optional<std::string>& outDir) {
    if (inPlace && outDir) throw UsageError("--in-place and --out-dir exclude each other");
    if (operands.empty()) throw UsageError(inPlace || outDir ? "no FILE given" : "SOURCE is required");
    for (const auto& operand : operands)
        if (operand.empty()) throw UsageError("an empty file name");
    if (outDir && outDir->empty()) throw UsageError("--out-dir: an empty folder name");

    std::vector<FileJob> jobs;
    if (!inPlace && !outDir) {
        if (operands.size() > 2)
            throw UsageError("extra operand " + QuotedName(operands[2]) +
                             ": for several files use --in-place or --out-dir DIR");
        const bool toDest = operands.size() == 2;
        jobs.push_back({.source = operands[0], .destination = operands[toDest ? 1 : 0], .inPlace = !toDest});
        return jobs;
    }
    for (const auto& file : operands) {
        if (inPlace) {
            jobs.push_back({.source = file, .destination = file, .inPlace = true});
            continue;
        }
        const std::string name = FileNamePart(file);
        if (name.empty() || name == "." || name == "..")
            throw UsageError("--out-dir: " + QuotedName(file) + " names no file");
        const std::string& dir = *outDir;
        const bool ends = LastSeparator(dir) == dir.size() - 1;
        jobs.push_back({.source = file, .destination = dir + (ends ? "" : std::string(1, kSeparator)) + name});
    }
    return jobs;
}

int RunFileJobs(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io) {
    Batch batch(jobs, run, io);
    return batch.Run();
}

std::string NameKey(const std::string& path) {
    const std::string name = FileNamePart(path);
    std::string key;
    bool inRun = false;  // of characters from 0x80 up
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            inRun = false;
            continue;
        }
        if (platform::IsLeadByte(c)) ++i;  // its second byte belongs to it, whatever its value
        if (!inRun) key += '?';
        inRun = true;
    }
    while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
    return key;
}

std::string FileNamePart(const std::string& path) {
    const std::size_t last = LastSeparator(path);
    return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace vexo::cli
