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

class JobRunner {
public:
    JobRunner(const FileRun& run, const ToolIo& io) : run_(run), io_(io) {}

    // Runs one job and reports it; answers whether it succeeded.
    bool Run(const FileJob& job) {
        std::optional<Failure> failure;
        try {
            failure = Attempt(job);
        } catch (const platform::PlatformError& e) {
            failure = Failure{Operation(job), "failed: " + SystemErrorText(e.code())};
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
    const char* Verb() const { return run_.encrypt ? "encrypt" : "decrypt"; }
    const char* Done() const { return run_.encrypt ? "encrypted" : "decrypted"; }
    std::string Operation(const FileJob& job) const {
        return std::string(Verb()) + " " + job.source + (job.inPlace ? "" : " -> " + job.destination);
    }

    // The checks, the library's run and the deletion of the source; a failure, or nothing.
    // Errors of the running job raise.
    std::optional<Failure> Attempt(const FileJob& job) {
        const std::string source = LibraryPath(job.source);
        const std::string destination = job.inPlace ? source : LibraryPath(job.destination);

        // The source: a regular file that can be opened. A special file is refused before it
        // is opened, as a pipe would block.
        if (platform::DirectoryExists(source)) return Failure{job.source, "Is a directory"};
        if (!platform::FileExists(source) && platform::GetFileId(source))
            return Failure{job.source, "Is not a regular file"};
        std::uint64_t size = 0;
        try {
            size = platform::File::Open(source, platform::OpenMode::ReadOnly).Size();
        } catch (const platform::PlatformError& e) {
            return Failure{job.source, SystemErrorText(e.code())};
        }

        // The destination. The same file under another name is what the library works on in
        // place when asked to delete the source; --out-dir never means that.
        bool inPlace = job.inPlace;
        if (!inPlace) {
            if (platform::DirectoryExists(destination))
                return Failure{job.destination,
                               run_.outDir ? "Is a directory" : "Is a directory (use --out-dir to write into it)"};
            const auto sourceId = platform::GetFileId(source);
            const auto destinationId = platform::GetFileId(destination);
            const bool same = source == destination || (sourceId && destinationId && *sourceId == *destinationId);
            if (same && run_.outDir)
                return Failure{job.source, "--out-dir would write over the file itself (use --in-place)"};
            if (same && !run_.deleteSource)
                return Failure{Operation(job), "the source and the destination are the same file (leave out DEST "
                                               "to work in place)"};
            inPlace = same;
        }
        // The library would write the result beside a read-only file and then leave it there,
        // refusing to replace the file.
        if (inPlace && IsReadOnlyFile(source))
            return Failure{job.source, "Read-only file: it cannot be replaced by its result"};
        if (const auto id = platform::GetFileId(destination)) {
            for (const auto& [written, from] : written_)
                if (written == *id)
                    return Failure{job.source, (inPlace ? "already " + std::string(Done()) + " in this run"
                                                        : job.destination + " was written in this run, from " + from)};
        }
        if (run_.codePage) {
            const std::string cp = std::to_string(run_.codePage->CodePage());
            for (const auto& [library, named] : {std::pair(source, job.source), std::pair(destination, job.destination)})
                if (!run_.codePage->ReachesPath(library))
                    return Failure{named, "this name does not come through code page " + cp +
                                              " unchanged, so the library would miss the file under --codepage " + cp};
        }

        const bool ok = [&] {
            std::optional<ProgressLine> progress;
            if (ShowsProgress(size, io_.errIsTerminal(), run_.quiet))
                progress.emplace(io_.err, run_.encrypt ? "encrypting" : "decrypting", job.source, size);
            const HostCodePage::Scope scope(run_.codePage);
            const char* key = run_.key.c_str();
            // In place the library writes a temporary file and replaces the source; otherwise the
            // source is deleted below, where a failure can be told apart from the job's.
            const char* to = inPlace ? source.c_str() : destination.c_str();
            platform::SetLastErrorCode(0);
            return run_.encrypt ? CommonEncryptFile(source.c_str(), to, key, inPlace)
                                : CommonDecryptFile(source.c_str(), to, key, inPlace);
        }();
        if (!ok) {
            const std::uint32_t code = platform::LastErrorCode();
            return Failure{Operation(job), code != 0 ? "failed: " + SystemErrorText(code) : "failed"};
        }
        if (const auto id = platform::GetFileId(destination)) written_.emplace_back(*id, job.source);

        if (!inPlace && run_.deleteSource && !platform::DeleteFile(source)) {
            const std::uint32_t code = platform::LastErrorCode();
            return Failure{job.source, std::string(Done()) + " into " + job.destination + ", but not deleted" +
                                           (code != 0 ? ": " + SystemErrorText(code) : "")};
        }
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
