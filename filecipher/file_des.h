// The file cipher job: one encryption or decryption of a whole file into the encrypted file
// layout (filecipher/block_loop.h), and EncryptFileTo / DecryptFileTo, which run one job of a
// plan (filecipher/file_plan.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "filecipher/block_loop.h"
#include "filecipher/file_plan.h"
#include "filecipher/file_report.h"
#include "filecipher/job_options.h"
#include "filecipher/output_file.h"
#include "platform/platform.h"

namespace vexo::filecipher {

// One encryption (Mode Encrypt) or decryption of a planned job's source into its destination.
// The constructor prepares the disk and records its success in Ready; Encrypt or Decrypt then
// runs the job.
//
// The result never goes straight to DestPath: the preparation creates a new file beside it
// (OutputFile), the run writes the result there, flushes it and then lets it replace DestPath
// in one atomic step. So a destination holds its old bytes or the complete result at every
// instant, and a job that answers false or raises leaves no partial output. Links are followed:
// a destination (or, in place, the source) that is a symbolic link receives the result in the
// file it names, and the link stays; a link to nothing as destination is refused. In place the
// result takes the source's owner, group, extended attributes and permission bits where it can
// (File::CarryOver; what it cannot is listed in Report().notCarried), a separate destination
// that existed keeps its permission bits, and a new one takes the source's without the umask,
// as a copy by cp does (never set-user-ID or set-group-ID), so that it is never more open than
// the source. A file with several hard links replaced in place keeps its old bytes under its
// other names.
//
// A source that is to be replaced or deleted is looked at again before its result replaces
// anything, and before its deletion: one whose size or times are no longer those it had when
// it was opened (another program wrote to it meanwhile, which the hold below does not keep out
// on POSIX) is left as it is, and the job answers false (SourceChanged, or NotDeleted once the
// destination holds the result). A deletion counts once the source's name no longer leads to
// it (platform::DeleteHeldFile). The last steps, from that look on, run under a
// platform::CommitGuard: a stop of the tool waits for them.
//
// The run holds the source open without sharing from its read (or from the plan, which opened
// it: FilePlan::openedSource) until after the replacement and the deletion of the source, so
// that another job on it fails instead of racing. It reads the
// source in windows (FileWindow), never whole; with Options.threads above 1, a source of 1 MiB
// or more has its whole blocks cut into slices that threads of the job's own read, turn in
// place with block loops of their own and write at their offsets (RunSlices), and the windows
// take the rest. The result is the same byte for byte; a failure on any thread raises with
// nothing left. Everything a thread writes (its block loop, its buffer) is made before the
// threads start; the threads allocate nothing. Before the first byte is written,
// Options.beforeWriting may hold the job back (the tool orders its jobs' room on a full disk
// there). A source read to an end other than the size it had when the run opened it, shorter
// or longer, fails the job (SourceChanged) on every path alike, nothing replaced; one that said
// it was empty (a file of /proc) is read to its end.
//
//   | state        | entered by                         | Encrypt / Decrypt                   |
//   |--------------|------------------------------------|-------------------------------------|
//   | Prepared     | the preparation succeeded: the     | the call matching Mode runs the job; |
//   |              | new file beside DestPath exists    | the other answers false              |
//   | Refused      | the preparation failed             | false, always                        |
//   | Run complete | a run reached the source's end     | a matching call runs the job again   |
//   | Failed       | a block text could not be built    | false, always                        |
//
// A run raises what the file system and memory raise (platform::PlatformError, std::bad_alloc);
// Report() says why a false answer is false, and whether a raised error concerned the source or
// the result (NotRead, NotWritten). The job sets no thread's last error: its callers take the
// cause from Report().
class TFileDES {
public:
    // A job of `plan` (PlanFileJob): the plan's paths, the key text and the mode (a mode that is
    // neither never runs, but the disk is prepared all the same). A plan with a refusal prepares
    // nothing, and Report() holds the refusal. Raises nothing of its own.
    TFileDES(const FilePlan& plan, std::u16string keyText, CipherMode mode, JobOptions options = {});
    // Removes the folder that the preparation made, when no result ever went into it.
    ~TFileDES();
    TFileDES(const TFileDES&) = delete;
    TFileDES& operator=(const TFileDES&) = delete;

    bool Encrypt();
    bool Decrypt();

    // Why the last answer was false, what the result could not take over, and the folder made
    // for it.
    const FileReport& Report() const { return Outcome; }

    static constexpr CipherMode EncryptMode = CipherMode::Encrypt;
    static constexpr CipherMode DecryptMode = CipherMode::Decrypt;

private:
    friend struct TFileDESInspector;  // tests

    bool PrepareFiles(const FilePlan& plan);
    // Process, with what an error it raises concerns in Report(), and false for a source whose
    // size changed while it was read.
    bool RunProcess();
    // False (with Report() set) when the result could not take its place.
    bool Process();
    bool Refuse(FileProblem problem, std::uint32_t code, const std::string& path);
    // The result's permission bits and owner, before it is flushed.
    void GiveAttributes(OutputFile& result, const platform::File& source);
    // The sequential run over the source from `offset` on, into `output` at the same offsets.
    // Answers the offset after the last byte read; offsets count from SourceBase in the source.
    std::uint64_t RunWindows(platform::File& source, platform::File& output, std::uint64_t offset, std::uint64_t total);
    // The whole blocks below `end` on Options.threads threads, each with a block loop of its own.
    void RunSlices(platform::File& source, platform::File& output, std::uint64_t end, std::uint64_t total);

    bool Ready = true;
    std::u16string SourcePath;
    std::u16string DestPath;
    std::u16string KeyText;  // wiped when the job ends
    CipherMode Mode;
    std::unique_ptr<BlockLoop> Des;  // the block transforms of the current run; none outside a run

    std::string SourceName;  // SourcePath in the ANSI form it was given in
    SourceAfter After = SourceAfter::Kept;
    bool KeepExisting = false;                             // FilePlan::keepExisting
    std::shared_ptr<platform::File> HeldSource;            // FilePlan::heldSource: read instead of SourcePath
    std::uint64_t SourceBase = 0;                          // where the source's bytes start: FilePlan::sourceOffset
    std::shared_ptr<platform::File> OpenedSource;          // FilePlan::openedSource: SourcePath as the plan opened it
    std::shared_ptr<const platform::Folder> TargetFolder;  // FilePlan::destinationFolder, where it holds Target
    JobOptions Options;
    std::string Target;                   // the file the result replaces: DestPath, links followed
    platform::PathStatus TargetBefore;    // what stood there when the job was prepared
    std::uint32_t NewPermissions = 0666;  // the source's bits, which a new destination takes
    std::optional<OutputFile> Output;     // the new file, from the preparation until a run takes it
    std::string MadeFolder;               // the folder the preparation made, if it made one
    bool Placed = false;                  // a result has replaced the target
    bool Writing = false;                 // the run has gone on from reading the source to writing
    FileReport Outcome;
};

// Run one job of `plan` (PlanFileJob, or PlanHeldSourceJob) with the key bytes `Key`
// (KeyTextOf; a null pointer reads as the empty key): true when the destination holds the
// result and the source is deleted if the plan says so. A plan with a refusal makes no job and
// answers false at once. `report`, when given, receives the job's Report() (or the refusal).
// Errors of the run pass out (platform::PlatformError, std::bad_alloc).
bool EncryptFileTo(const FilePlan& plan, const char* Key, FileReport* report = nullptr, const JobOptions& options = {});
bool DecryptFileTo(const FilePlan& plan, const char* Key, FileReport* report = nullptr, const JobOptions& options = {});

}  // namespace vexo::filecipher
