#include "cli/file_verbs.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/codepage.h"
#include "cli/errors.h"
#include "cli/shown_name.h"
#include "library/crypt_unit.h"
#include "library/messages.h"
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

// The words of `text` (library/messages.h), with its fields filled in by `value`.
std::string Words(JobText text) { return std::string(WordsOf(text)); }

template <class Value>
std::string Words(JobText text, Value&& value) {
    return FillIn(WordsOf(text), std::forward<Value>(value));
}

// The system's reason, and the tool's own for a file that another job holds (flock's
// EWOULDBLOCK would read "Resource temporarily unavailable").
std::string Reason(std::uint32_t code) {
    if (code == platform::ErrorCodeOf(platform::Condition::InUse)) return Words(JobText::InUse);
    return platform::SystemErrorText(code);
}

class JobRunner {
public:
    explicit JobRunner(const FileRun& run) : run_(run) {}

    // Runs one job and writes its lines to `out`; answers whether it succeeded. Any thread.
    bool Run(const FileJob& job, const BatchJob& batch, std::ostream& out) {
        std::optional<Failure> failure;
        Paths paths{platform::LibraryPath(job.source),
                    platform::LibraryPath(job.inPlace ? job.source : job.destination), &job};
        try {
            failure = Attempt(job, paths, batch, out);
        } catch (const platform::PlatformError& e) {
            failure = Failure{e.path().empty() ? Operation(job) : paths.Shown(e.path()), Reason(e.code())};
        } catch (const std::bad_alloc&) {
            failure = Failure{Operation(job), Words(JobText::OutOfMemory)};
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
            return Words(JobText::ChangedBeforeDeletion, [this](std::string_view) { return std::string(Done()); });
        if (code == platform::ErrorCodeOf(platform::Condition::Exists)) return Words(JobText::StillThere);
        return Reason(code);
    }

    // The library's reason for a false answer, or for an error its run raised, in the words of
    // its row (WordingOf).
    Failure Refused(const FileJob& job, const Paths& paths, const filecipher::FileFailure& f, bool inPlace) const {
        const ProblemWording& w = WordingOf(f.problem);
        const bool own = inPlace && !w.inPlace.empty();  // the in-place words
        const std::string reason = FillIn(own ? w.inPlace : w.text, [&](std::string_view field) -> std::string {
            if (field == "cause")
                return f.problem == filecipher::FileProblem::NotDeleted ? DeletionCause(f.code) : Reason(f.code);
            if (field == "folder") return QuotedName(paths.Named(f.path));
            if (field == "done") return Done();
            if (field == "dest") return ShownName(job.destination);
            if (field == "kept") return f.kept.empty() ? Words(JobText::KeptNowhere) : ShownName(f.kept);
            if (field == "outdir") return run_.outDir ? "" : Words(JobText::UseOutDir);
            if (field == "recurse") return Words(run_.report ? JobText::UseRecursive : JobText::UseRecursiveForm);
            return {};
        });
        switch (own ? LineSubject::Source : w.subject) {
        case LineSubject::Source: return {ShownName(job.source), reason};
        case LineSubject::Destination: return {ShownName(job.destination), reason};
        case LineSubject::Job: return {Operation(job), reason};
        }
        return {Operation(job), reason};
    }

    // A refusal of the tool's own, said of SOURCE: {links} is `links`, {done} the run's Done().
    Failure RefusedHere(const FileJob& job, JobText text, const std::string& links = {}) const {
        return {ShownName(job.source), Words(text, [&](std::string_view field) -> std::string {
                    if (field == "links") return links;
                    if (field == "done") return Done();
                    return {};
                })};
    }

    // The checks of the command line's own, the library's run and its report; a failure, or
    // nothing. Errors of the running job raise.
    std::optional<Failure> Attempt(const FileJob& job, const Paths& paths, const BatchJob& batch, std::ostream& out) {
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
                                job.inPlace || run_.deleteSource, run_.keepExisting, batch.looks);
        }
        const filecipher::FilePlan& plan = planned->Plan();
        const platform::PathStatus& from = plan.from;
        // The room of its result is counted out from here on, in the order of the jobs.
        if (batch.planned && !plan.refusal) batch.planned(from.size, platform::FolderPart(plan.target));
        if (plan.refusal && plan.refusal->problem == filecipher::FileProblem::SourceMissing &&
            plan.refusal->path == source)
            return Refused(job, paths, *plan.refusal, job.inPlace);  // before the checks below

        // The same file under another name is what the library works on in place when asked to
        // delete the source; --out-dir never means that.
        if (!job.inPlace && plan.sameFile && run_.outDir) return RefusedHere(job, JobText::OutDirOverItself);
        const bool inPlace = job.inPlace || plan.after == filecipher::SourceAfter::Replaced;
        if (inPlace && from.kind == platform::FileKind::Regular) {
            // The library would write the result beside a read-only file and then leave it there,
            // refusing to replace the file.
            if (from.readOnly) return RefusedHere(job, JobText::ReadOnlyInPlace);
            if (from.links > 1 && !run_.breakLinks)
                return RefusedHere(job, JobText::LinksInPlace, std::to_string(from.links));
        }
        // Only the forms for several files (run_.report) have more than one job to remember, and
        // the plan has seen the file at the destination (in place: the source), if there is one.
        const platform::PathStatus& there = inPlace ? from : plan.targetBefore;
        if (run_.report && there.kind != platform::FileKind::Missing) {
            const std::lock_guard lock(writtenMutex_);
            if (const auto written = written_.find(there.id); written != written_.end()) {
                if (inPlace) return RefusedHere(job, JobText::DoneInThisRun);
                return Failure{ShownName(job.source), Words(JobText::WrittenInThisRun, [&](std::string_view field) {
                                   return field == "dest" ? ShownName(job.destination) : written->second;
                               })};
            }
        }
        if (run_.codePage) {
            const std::string cp = std::to_string(run_.codePage->CodePage());
            for (const auto& [library, named] :
                 {std::pair(source, job.source), std::pair(destination, job.destination)})
                if (!(job.input && named == job.source) && !run_.codePage->ReachesPath(library))
                    return Failure{ShownName(named),
                                   Words(JobText::NameMissesCodePage, [&](std::string_view) { return cp; })};
        }
        if (plan.refusal) return Refused(job, paths, *plan.refusal, inPlace);
        // Deleting one name of a file that has others leaves its bytes under them, as in place.
        if (!inPlace && run_.deleteSource && from.links > 1 && !run_.breakLinks)
            return RefusedHere(job, JobText::LinksDeleteSource, std::to_string(from.links));

        filecipher::FileReport report;
        const bool ok = [&] {
            const HostCodePage::Scope scope(run_.codePage);
            try {
                return planned->Run(run_.key.c_str(), run_.encrypt, &report, batch.options);
            } catch (const platform::PlatformError&) {
                if (!report.failure) throw;  // the report says what the error concerned
                return false;
            }
        }();
        for (const auto& item : report.notCarried)
            out << kProgram << ": warning: " << ShownName(job.source) << ": "
                << Words(JobText::NotCarried, [&](std::string_view) { return item; }) << "\n";
        // The library makes a missing folder of the destination, one level: said, as cp would refuse.
        if (!report.madeFolder.empty() && !run_.quiet) {
            const std::size_t cut = LastSeparator(job.destination);
            const std::string folder = cut == std::string::npos ? report.madeFolder : job.destination.substr(0, cut);
            out << kProgram << ": " << Words(JobText::MadeFolder, [&](std::string_view) { return ShownName(folder); })
                << "\n";
        }
        if (!ok) {
            if (report.failure) return Refused(job, paths, *report.failure, inPlace);
            return Failure{Operation(job), Words(JobText::Failed)};
        }
        // Only a later job that touches one of this job's files can meet what it wrote.
        if (const auto id = run_.report && batch.touchedLater() ? platform::GetFileId(destination) : std::nullopt) {
            const std::lock_guard lock(writtenMutex_);
            written_.try_emplace(*id, ShownName(job.source));
        }
        return std::nullopt;
    }

    const FileRun& run_;
    std::mutex writtenMutex_;
    // The files written that a later job may meet, and from what.
    std::unordered_map<platform::FileId, std::string, platform::FileIdHash> written_;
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
    jobs.reserve(operands.size());
    // DIR and the separator that each destination begins with.
    const std::string folder =
        outDir ? *outDir + (LastSeparator(*outDir) == outDir->size() - 1 ? "" : std::string(1, kSeparator)) : "";
    for (const auto& file : operands) {
        if (inPlace) {
            jobs.push_back({.source = file, .destination = file, .inPlace = true});
            continue;
        }
        const std::string name = FileNamePart(file);
        if (name.empty() || name == "." || name == "..")
            throw UsageError("--out-dir: " + QuotedName(file) + " names no file");
        jobs.push_back({.source = file, .destination = folder + name});
    }
    return jobs;
}

int RunFileJobs(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io) {
    JobRunner runner(run);
    return RunBatch(jobs, run, io, [&runner](const FileJob& job, const BatchJob& batch, std::ostream& lines) {
        return runner.Run(job, batch, lines);
    });
}

std::string FileNamePart(const std::string& path) {
    const std::size_t last = LastSeparator(path);
    return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace vexo::cli
