#include "cli/file_verbs.h"

#include <filesystem>
#include <new>
#include <ostream>
#include <utility>

#include "cli/codepage.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/progress.h"
#include "library/crypt_unit.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// Index of the last separator in `path`, or npos. The second byte of a double-byte character is
// never one (Windows; there is no such byte on POSIX).
std::size_t LastSeparator(const std::string& path) {
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == '/' || platform::IsPathDelimiter(path[i])) last = i;
        else if (platform::IsLeadByte(c)) ++i;
    }
    return last;
}

// The outcome of one job, for the line that reports it.
struct Failure {
    std::string where;  // a path, or "encrypt SOURCE -> DEST"
    std::string reason;
};

// The system's reason, and "in use by another process" for a file that another job holds
// (flock's EWOULDBLOCK would read "Resource temporarily unavailable").
std::string Reason(std::uint32_t code) {
    if (code == platform::ErrorCodeOf(platform::Condition::InUse)) return "in use by another process";
    return SystemErrorText(code);
}

class JobRunner {
public:
    JobRunner(const FileRun& run, const ToolIo& io) : run_(run), io_(io) {}

    // Runs one job and reports it; answers whether it succeeded.
    bool Run(const FileJob& job) {
        std::optional<Failure> failure;
        Paths paths{LibraryPath(job.source), job.inPlace ? LibraryPath(job.source) : LibraryPath(job.destination), &job};
        try {
            failure = Attempt(job, paths);
        } catch (const platform::PlatformError& e) {
            failure = Failure{e.path().empty() ? Operation(job) : paths.Shown(e.path()), Reason(e.code())};
        } catch (const std::bad_alloc&) {
            failure = Failure{Operation(job), "failed: out of memory"};
        }
        if (failure) {
            io_.err << kProgram << ": " << failure->where << ": " << failure->reason << "\n";
            return false;
        }
        if (run_.report && !run_.quiet)
            io_.err << job.source << (job.inPlace ? "" : " -> " + job.destination) << ": " << Done() << "\n";
        return true;
    }

private:
    // A job's paths as the library receives them, and how to name a path the library reports.
    struct Paths {
        std::string source, destination;
        const FileJob* job;
        std::string Shown(const std::string& path) const {
            if (path == source) return job->source;
            if (path == destination) return job->destination;
            return path;
        }
    };

    const char* Verb() const { return run_.encrypt ? "encrypt" : "decrypt"; }
    const char* Done() const { return run_.encrypt ? "encrypted" : "decrypted"; }
    std::string Operation(const FileJob& job) const {
        return std::string(Verb()) + " " + job.source + (job.inPlace ? "" : " -> " + job.destination);
    }

    // Words the library's reason for a false answer.
    Failure Refused(const FileJob& job, const Paths& paths, const filecipher::FileFailure& f, bool inPlace) const {
        using filecipher::FileProblem;
        const std::string at = paths.Shown(f.path);
        switch (f.problem) {
        case FileProblem::SourceMissing: return {job.source, Reason(f.code)};
        case FileProblem::SourceIsFolder: return {job.source, "Is a directory"};
        case FileProblem::SourceNotRegular: return {job.source, "Is not a regular file"};
        case FileProblem::SameFile:
            return {Operation(job), "the source and the destination are the same file (leave out DEST to work in place)"};
        case FileProblem::Busy: return {job.source, "in use by another job of this run"};
        case FileProblem::DestinationIsFolder:
            return {job.destination, run_.outDir ? "Is a directory" : "Is a directory (use --out-dir to write into it)"};
        case FileProblem::DestinationNotRegular:
            return {job.destination, "Is not a regular file (a FIFO, a device or a socket): nothing written"};
        case FileProblem::DanglingLink: return {job.destination, "is a symbolic link to a missing file"};
        case FileProblem::DestinationReadOnly: return {job.destination, "Read-only file: it cannot be replaced"};
        case FileProblem::NoFolder:
        case FileProblem::NoOutput: return {at, Reason(f.code)};
        case FileProblem::NotReplaced:
            if (inPlace)
                return {job.source, "cannot be replaced: " + Reason(f.code) + "; the " + Done() + " file is " +
                                        (f.kept.empty() ? "gone" : f.kept)};
            return {job.destination, "cannot be replaced: " + Reason(f.code) + "; nothing written"};
        case FileProblem::NotDeleted:
            return {job.source, std::string(Done()) + " into " + job.destination + ", but not deleted: " + Reason(f.code)};
        case FileProblem::Cancelled: return {job.source, "cancelled; nothing written"};
        }
        return {Operation(job), "failed"};
    }

    // The checks of the command line's own, the library's run and its report; a failure, or
    // nothing. Errors of the running job raise.
    std::optional<Failure> Attempt(const FileJob& job, const Paths& paths) {
        const std::string& source = paths.source;
        const std::string& destination = paths.destination;

        const platform::PathStatus from = platform::StatPath(source);
        if (from.kind == platform::FileKind::Missing) return Failure{job.source, Reason(from.error)};

        // The same file under another name is what the library works on in place when asked to
        // delete the source; --out-dir never means that.
        bool inPlace = job.inPlace;
        if (!inPlace) {
            const platform::PathStatus to = platform::StatPath(destination);
            const bool same = source == destination || (to.kind != platform::FileKind::Missing && to.id == from.id);
            if (same && run_.outDir)
                return Failure{job.source, "--out-dir would write over the file itself (use --in-place)"};
            inPlace = same && run_.deleteSource;
        }
        if (inPlace && from.kind == platform::FileKind::Regular) {
            // The library would write the result beside a read-only file and then leave it there,
            // refusing to replace the file.
            if (from.readOnly) return Failure{job.source, "Read-only file: it cannot be replaced by its result"};
            if (from.links > 1 && !run_.breakLinks)
                return Failure{job.source, "has " + std::to_string(from.links) +
                                               " hard links: in place, the other names would keep the old bytes "
                                               "(--break-links to do it all the same)"};
        }
        if (const auto id = platform::GetFileId(destination)) {
            for (const auto& [written, by] : written_)
                if (written == *id)
                    return Failure{job.source, (inPlace ? "already " + std::string(Done()) + " in this run"
                                                        : job.destination + " was written in this run, from " + by)};
        }
        if (run_.codePage) {
            const std::string cp = std::to_string(run_.codePage->CodePage());
            for (const auto& [library, named] : {std::pair(source, job.source), std::pair(destination, job.destination)})
                if (!run_.codePage->ReachesPath(library))
                    return Failure{named, "this name does not come through code page " + cp +
                                              " unchanged, so the library would miss the file under --codepage " + cp};
        }

        filecipher::FileReport report;
        const bool ok = [&] {
            std::optional<ProgressLine> progress;
            if (ShowsProgress(from.size, io_.errIsTerminal(), run_.quiet))
                progress.emplace(io_.err, run_.encrypt ? "encrypting" : "decrypting", job.source, from.size);
            const HostCodePage::Scope scope(run_.codePage);
            const char* key = run_.key.c_str();
            // In place the library replaces the source; otherwise it replaces the destination and
            // deletes the source on request, once the result is on disk.
            const char* to = inPlace ? source.c_str() : destination.c_str();
            const bool del = inPlace || run_.deleteSource;
            return run_.encrypt ? CommonEncryptFile(source.c_str(), to, key, del, &report)
                                : CommonDecryptFile(source.c_str(), to, key, del, &report);
        }();
        for (const auto& item : report.notCarried)
            io_.err << kProgram << ": warning: " << job.source << ": the result could not keep " << item << "\n";
        if (!ok) {
            if (report.failure) return Refused(job, paths, *report.failure, inPlace);
            return Failure{Operation(job), "failed"};
        }
        if (const auto id = platform::GetFileId(destination)) written_.emplace_back(*id, job.source);
        return std::nullopt;
    }

    const FileRun& run_;
    const ToolIo& io_;
    std::vector<std::pair<platform::FileId, std::string>> written_;  // the files written, and from what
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
            throw UsageError("extra operand '" + operands[2] + "': for several files use --in-place or --out-dir DIR");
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
            throw UsageError("--out-dir: '" + file + "' names no file");
        const std::string& dir = *outDir;
        const bool ends = LastSeparator(dir) == dir.size() - 1;
        jobs.push_back({.source = file, .destination = dir + (ends ? "" : std::string(1, kSeparator)) + name});
    }
    return jobs;
}

int RunFileJobs(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io) {
    JobRunner runner(run, io);
    bool all = true;
    for (const auto& job : jobs) all = runner.Run(job) && all;
    return all ? kExitSuccess : kExitFailure;
}

std::string LibraryPath(const std::string& path) {
    std::string result = path;
    for (char& c : result)
        if (c == '/') c = kSeparator;  // never the second byte of a double-byte character (those are 40 up)
    if (LastSeparator(result) == std::string::npos) result = std::string(".") + kSeparator + result;
    return result;
}

std::string FileNamePart(const std::string& path) {
    const std::size_t last = LastSeparator(path);
    return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace vexo::cli
