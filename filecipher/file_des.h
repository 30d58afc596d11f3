// The file cipher: one encryption or decryption of a whole file, which fixes the encrypted
// file layout, and the whole-file helpers of the library.
//
// Encrypted file layout, for a plain file of n bytes with k = n div 8 whole blocks:
//
//   | offset       | length        | content                                              |
//   |--------------|---------------|------------------------------------------------------|
//   | 8j, j < k    | 8             | plain bytes 8j..8j+7 as one DES block (ECB), the     |
//   |              |               | byte at the lower offset the more significant        |
//   | 8k           | n - 8k (0..7) | plain bytes 8k..n-1, unchanged                       |
//
// No header, trailer, length, checksum, IV or fill: the encrypted file has exactly n bytes, and
// a file shorter than 8 bytes is identical in both forms.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "des/des.h"
#include "filecipher/file_plan.h"
#include "filecipher/file_report.h"
#include "filecipher/job_options.h"
#include "filecipher/output_file.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::filecipher {

using ByteString = std::string;

// Bytes in memory read in order: a configuration string, a slice of a file, or a whole file
// (LoadFileToString). It holds the bytes a file was loaded with, or reads a caller's bytes in
// place, which must outlive it.
class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string_view bytes) : view_(bytes) {}
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    // The whole file, read to its end: as many bytes as there are, whatever size it reports (a
    // file of /proc reports 0).
    void LoadFrom(platform::File& file);
    std::int64_t Size() const { return static_cast<std::int64_t>(view_.size()); }
    // Bytes left to read.
    std::int64_t Remaining() const { return Size() - position_; }
    std::size_t Read(std::uint8_t* buffer, std::size_t count) {
        const auto size = static_cast<std::int64_t>(view_.size());
        if (position_ >= size) return 0;
        const auto n =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size - position_));
        if (n == 8)  // a whole block, as in FileWindow::Read
            std::memcpy(buffer, view_.data() + position_, 8);
        else
            std::memcpy(buffer, view_.data() + position_, n);
        position_ += static_cast<std::int64_t>(n);
        return n;
    }
    // Hands the loaded bytes over and leaves the stream empty.
    void MoveTo(ByteString& out) noexcept {
        out.swap(data_);
        data_.clear();
        view_ = {};
        position_ = 0;
    }

private:
    ByteString data_;        // the bytes of LoadFrom
    std::string_view view_;  // what is read: data_, or the caller's bytes
    std::int64_t position_ = 0;
};

// A file read in windows of `capacity` bytes from `offset` on, to its end (not to the size it
// reported), with the reads of MemoryStream: the source of a file job, which thus needs a window
// of memory whatever the file's size. Positional reads (File::ReadAt), so that other threads
// may read the same file elsewhere meanwhile. Remaining() answers at least 8 while 8 more bytes
// are to be had; `onWindow(offset)` runs before each window is read (progress, cancel).
class FileWindow {
public:
    FileWindow(platform::File& file, std::uint64_t offset, std::size_t capacity,
               std::function<void(std::uint64_t offset)> onWindow = {});
    std::int64_t Remaining() {
        return end_ - begin_ >= 8 || atEnd_ ? static_cast<std::int64_t>(end_ - begin_) : Refill();
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t count) {
        const std::size_t n = std::min(count, end_ - begin_);
        if (n == 8)  // a whole block, nearly every read: a copy of fixed length is a single move
            std::memcpy(buffer, buffer_.get() + begin_, 8);
        else
            std::memcpy(buffer, buffer_.get() + begin_, n);
        begin_ += n;
        return n;
    }
    // The offset after the last byte read from the file.
    std::uint64_t End() const { return offset_; }

private:
    std::int64_t Refill();

    platform::File& file_;
    std::uint64_t offset_;  // of the byte after the buffered ones
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // the bytes not yet read
    bool atEnd_ = false;
    std::function<void(std::uint64_t)> onWindow_;
};

// A block of up to eight bytes taken from the stream by ReadChunk.
using Chunk = std::array<std::uint8_t, 8>;

// One encryption (mode 1) or decryption (mode 0) of SourcePath into DestPath. The constructor
// prepares the disk and records its success in Ready; Encrypt or Decrypt then runs the job.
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
// other names. A source to be deleted whose name is a symbolic link is refused (the plan's
// SourceIsLink): the deletion would remove the link and leave the file it names.
//
// A source that is to be replaced or deleted is looked at again before its result replaces
// anything, and before its deletion: one whose size or times are no longer those it had when
// it was opened (another program wrote to it meanwhile, which the hold below does not keep out
// on POSIX) is left as it is, and the job answers false (SourceChanged, or NotDeleted once the
// destination holds the result). A deletion counts once the source's name no longer leads to
// it (platform::DeleteHeldFile). The last steps, from that look on, run under a
// platform::CommitGuard: a stop of the tool waits for them.
//
// The run holds the source open without sharing from its read until after the replacement and
// the deletion of the source, so that another job on it fails instead of racing. It reads the
// source in windows (FileWindow), never whole; with Options.threads above 1, a source of 1 MiB
// or more has its whole blocks cut into slices that threads of the job's own read, turn in
// place with transforms of their own and write at their offsets (RunSlices), and the windows
// take the rest. The result is the same byte for byte; a failure on any thread raises with
// nothing left. Everything a thread writes (its job object, its transforms, its buffer) is made
// before the threads start and lies in cache lines of its own; the threads allocate nothing.
// Before the first byte is written, Options.beforeWriting may hold the job back (the tool
// orders its jobs' room on a full disk there). A source read to an end other than the size it
// had when the run opened it, shorter or longer, fails the job (SourceChanged) on every path
// alike, nothing replaced; one that said it was empty (a file of /proc) is read to its end.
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
// the result (NotRead, NotWritten).
class alignas(des::CacheLine) TFileDES {
public:
    // Paths and key text are UTF-16; Mode 1 encrypts, 0 decrypts (any other value never runs,
    // but the disk is prepared all the same). With SourceAfter::Replaced DestPath names the
    // source. Raises nothing of its own.
    TFileDES(std::u16string SourcePath, std::u16string DestPath, std::u16string KeyText, std::uint8_t Mode,
             SourceAfter after = SourceAfter::Kept, JobOptions options = {});
    // The same for a planned job (PlanFileJob): a plan with a refusal prepares nothing.
    TFileDES(const FilePlan& plan, std::u16string KeyText, std::uint8_t Mode, JobOptions options = {});
    // Removes the folder that the preparation made, when no result ever went into it.
    ~TFileDES();
    TFileDES(const TFileDES&) = delete;
    TFileDES& operator=(const TFileDES&) = delete;

    bool Encrypt();
    bool Decrypt();

    // Why the last answer was false, what the result could not take over, and the folder made
    // for it.
    const FileReport& Report() const { return Outcome; }

    // Enciphers (Mode 1) or deciphers (Mode 0) a whole byte string in memory with the layout
    // above: the same block loop as a file job, with no file involved.
    static ByteString CipherBytes(const ByteString& Source, const std::u16string& KeyText, std::uint8_t Mode);
    // The same over the caller's `Size` bytes at `Bytes`, in place: each block is written back
    // over the bytes it came from. Allocates only the block loop's cipher state.
    static void CipherSpan(std::uint8_t* Bytes, std::size_t Size, const std::u16string& KeyText, std::uint8_t Mode);

    const std::uint8_t EncryptMode = 1;
    const std::uint8_t DecryptMode = 0;

private:
    friend struct TFileDESInspector;  // tests
    friend class BlockStream;
    struct InMemory {};
    TFileDES(InMemory, std::u16string KeyText, std::uint8_t Mode);

    bool PrepareFiles(const FilePlan& plan);
    // Process, with what an error it raises concerns in Report(), and false for a source whose
    // size changed while it was read.
    bool RunProcess(std::uint8_t mode);
    // False (with Report() set) when the result could not take its place.
    bool Process(std::uint8_t mode);
    bool Refuse(FileProblem problem, std::uint32_t code, const std::string& path);
    // The result's permission bits and owner, before it is flushed.
    void GiveAttributes(OutputFile& result, const platform::File& source);
    // The sequential run over the source from `offset` on, into `output` at the same offsets.
    void RunWindows(platform::File& source, platform::File& output, std::uint64_t offset, std::uint64_t total,
                    std::uint8_t mode);
    // The whole blocks below `end` on Options.threads threads, each with a TDes of its own.
    void RunSlices(platform::File& source, platform::File& output, std::uint64_t end, std::uint64_t total,
                   std::uint8_t mode);
    // The block loop shared by the file job, its slices and CipherBytes. Source is a MemoryStream
    // or a FileWindow; Sink takes the output in file order through Write(const std::uint8_t*,
    // std::size_t). Both are the caller's own types, so that their calls are direct calls.
    template <class Source, class Sink>
    void RunBlocks(Source& source, Sink& destination, std::uint8_t mode);
    // Des := the transforms for a run of `blocks` whole blocks (for a stream of unknown length, as
    // many as run at once). Raises std::bad_alloc.
    void MakeDes(std::uint64_t blocks);
    // CipherBytes and CipherSpan: a job of no file runs the block loop once.
    template <class Sink>
    static void RunInMemory(MemoryStream& source, Sink& sink, const std::u16string& KeyText, std::uint8_t Mode);
    // -1: nothing left; 0: a tail of 1..7 bytes; otherwise 8, a full chunk. Count := bytes read.
    template <class Source>
    static std::int32_t ReadChunk(Source& Stream, Chunk& Buffer, std::int32_t& Count);
    // Text := Count/2 units, unit i = byte 2i * 256 + byte 2i+1. Clears Ready on failure.
    void BytesToText(const Chunk& Bytes, std::int32_t Count, std::u16string& Text);
    // Unit j -> byte 2j (high), byte 2j+1 (low).
    static Chunk TextToBytes(const std::u16string& Text);

    bool Ready = true;
    std::u16string SourcePath;
    std::u16string DestPath;
    std::string SourceName;  // SourcePath in the ANSI form it was given in
    std::u16string KeyText;
    std::uint8_t Mode;
    // The block transforms of a run, which take its blocks in turn (RunBlocks): as many as the
    // processor runs at once (des::TDes::BlocksAtOnce), fewer for a run of few blocks. Only
    // during a run.
    std::vector<std::unique_ptr<des::TDes>> Des;
    SourceAfter After = SourceAfter::Kept;
    bool KeepExisting = false;  // FilePlan::keepExisting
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

// The block loop of CipherBytes fed in pieces of any length: whole blocks come out as they
// complete, the last 0 to 7 bytes are held back until Finish copies them unchanged. The pieces
// of one run together give exactly CipherBytes of their concatenation, however they were cut.
class BlockStream {
public:
    // Mode 1 encrypts, 0 decrypts. Raises std::bad_alloc.
    BlockStream(const std::u16string& KeyText, std::uint8_t Mode);
    ~BlockStream();
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    // The bytes that Update of `size` more bytes writes: the whole blocks they complete. `size`
    // must leave room for the held bytes (size <= SIZE_MAX - FinishSize()), or the sum wraps;
    // callers check it where sizes come in.
    std::size_t UpdateSize(std::size_t size) const { return (Held + size) / 8 * 8; }
    // Takes `size` bytes at `in` and writes UpdateSize(size) bytes at `out`, which must not
    // overlap `in`. Answers the bytes written. Raises std::bad_alloc.
    std::size_t Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
    // The bytes held back, which Finish writes.
    std::size_t FinishSize() const { return Held; }
    // Writes the held bytes at `out` unchanged and starts a new run. Answers the bytes written.
    std::size_t Finish(std::uint8_t* out);

private:
    // Runs the block loop over `size` bytes (whole blocks) at `in` into `out`.
    void Blocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out);

    std::unique_ptr<TFileDES> Job;  // a job of no file, with its cipher
    std::uint8_t Mode;
    Chunk Pending{};  // the first Held bytes of the next block
    std::size_t Held = 0;
};

// Runs one job from Source into OutputPath (8-bit ANSI strings, widened with the calling
// thread's ANSI code page), the source kept or deleted afterwards. False at once when both are
// the same string. Errors of the run pass out (platform::PlatformError, std::bad_alloc);
// `report`, when given, receives the job's Report().
bool EncryptFileTo(const char* Source, const char* OutputPath, const char* Key, SourceAfter after = SourceAfter::Kept,
                   FileReport* report = nullptr, const JobOptions& options = {});
bool DecryptFileTo(const char* Source, const char* OutputPath, const char* Key, SourceAfter after = SourceAfter::Kept,
                   FileReport* report = nullptr, const JobOptions& options = {});
// Runs a planned job (PlanFileJob): mode 1 encrypts, 0 decrypts. A plan with a refusal answers
// false at once, with that refusal in `report` and its code as the last error.
bool RunPlannedJob(const FilePlan& plan, const char* Key, FileReport* report = nullptr, const JobOptions& options = {},
                   std::uint8_t mode = 1);

// The path rules of platform/paths.h, under the names the jobs have always used.
using platform::FolderPart;
using platform::LastDelimiter;
using platform::PathRules;
using platform::Stamp;
using platform::TemporaryName;

// Writes Data as the whole content of FileName (folders created as needed): into a new file
// beside it (OutputFile), flushed, which then replaces FileName in one atomic step, so a
// failure leaves the old content. An existing file keeps its permission bits; a new one is its
// owner's only. False for an empty Data (nothing touched) and on any error.
bool SaveStringToFile(const std::string& FileName, const ByteString& Data);
// Reads the whole of FileName into Data; false (Data unchanged) when it is missing or unreadable.
bool LoadFileToString(const std::string& FileName, ByteString& Data);

}  // namespace vexo::filecipher
