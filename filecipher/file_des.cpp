#include "filecipher/file_des.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace vexo::filecipher {

namespace {

using platform::File;
using platform::OpenMode;

// Output of a file job: blocks collect in a buffer and reach the file in large writes at their
// own offsets, in file order. A short write raises, as a direct write would.
class BufferedFileSink {
public:
    // At most 1 MiB; less for less output, so that a small file's job maps no memory of its own.
    BufferedFileSink(File& file, std::uint64_t offset, std::uint64_t expected)
        : file_(file),
          offset_(offset),
          capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(kCapacity, std::max<std::uint64_t>(expected, 8)))),
          buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)) {}
    void Write(const std::uint8_t* bytes, std::size_t count) {
        if (used_ + count > capacity_) {
            Flush();
            if (count > capacity_) {
                file_.WriteAt(bytes, count, offset_);
                offset_ += count;
                return;
            }
        }
        // Nearly every write is one block: a copy of fixed length is a single move.
        if (count == sizeof(Chunk))
            std::memcpy(buffer_.get() + used_, bytes, sizeof(Chunk));
        else
            std::memcpy(buffer_.get() + used_, bytes, count);
        used_ += count;
    }
    void Flush() {
        if (used_ != 0) file_.WriteAt(buffer_.get(), used_, offset_);
        offset_ += used_;
        used_ = 0;
    }

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    File& file_;
    std::uint64_t offset_;  // where the buffered bytes go
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // the first used_ bytes wait for the file
    std::size_t used_ = 0;
};

// Output of a slice: the blocks written back over the bytes they came from, which the block
// loop has read by then.
class SpanSink {
public:
    explicit SpanSink(std::uint8_t* bytes) : at_(bytes) {}
    void Write(const std::uint8_t* bytes, std::size_t count) {
        if (count == sizeof(Chunk))
            std::memcpy(at_, bytes, sizeof(Chunk));
        else
            std::memcpy(at_, bytes, count);
        at_ += count;
    }

private:
    std::uint8_t* at_;
};

// A read of the source that failed: raised as the read raised it, marked so that the job's
// report can tell it from a failure of the result.
class SourceReadFailed : public platform::PlatformError {
public:
    explicit SourceReadFailed(const platform::PlatformError& e) : PlatformError(e) {}
};

// File::ReadAt of the source, its failure marked.
std::size_t ReadSource(File& source, void* buffer, std::size_t count, std::uint64_t offset) {
    try {
        return source.ReadAt(buffer, count, offset);
    } catch (const platform::PlatformError& e) {
        throw SourceReadFailed(e);
    }
}

// The source's size is no longer the size it had when the job started.
struct SourceResized {};

// Output of CipherBytes: the whole result in one string.
class StringSink {
public:
    explicit StringSink(std::size_t expected) { out.reserve(expected); }
    void Write(const std::uint8_t* bytes, std::size_t count) {
        out.append(reinterpret_cast<const char*>(bytes), count);
    }
    ByteString out;
};

}  // namespace

// --- MemoryStream ----------------------------------------------------------------------------

void MemoryStream::LoadFrom(File& file) {
    const std::uint64_t size = file.Size();
    // One buffer for the whole source: a size this process cannot address fails like any other
    // allocation, with std::bad_alloc. The size is where reading starts, not where it ends: a
    // file that says nothing of its size (those of /proc), or grows, is read on to its end.
    ByteString copy;
    platform::ResizeForFile(copy, size);
    std::size_t got = 0;
    for (;;) {
        if (got == copy.size()) {
            char more[4096];
            const std::size_t n = file.Read(more, sizeof more);
            if (n == 0) break;
            platform::ResizeForFile(copy, std::max<std::uint64_t>(2 * copy.size(), got + sizeof more));
            std::memcpy(copy.data() + got, more, n);
            got += n;
            continue;
        }
        const std::size_t n = file.Read(copy.data() + got, copy.size() - got);
        if (n == 0) break;  // the file became shorter meanwhile
        got += n;
    }
    copy.resize(got);
    data_ = std::move(copy);
    view_ = data_;
    position_ = 0;
}

// --- FileWindow ------------------------------------------------------------------------------

FileWindow::FileWindow(File& file, std::uint64_t offset, std::size_t capacity,
                       std::function<void(std::uint64_t)> onWindow)
    : file_(file),
      offset_(offset),
      capacity_(capacity),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      onWindow_(std::move(onWindow)) {}

std::int64_t FileWindow::Refill() {
    // The 0 to 7 bytes left move to the front; the window fills up behind them.
    const std::size_t left = end_ - begin_;
    std::memmove(buffer_.get(), buffer_.get() + begin_, left);
    begin_ = 0;
    end_ = left;
    if (onWindow_) onWindow_(offset_ - left);
    while (!atEnd_ && end_ < capacity_) {
        // ReadAt reads until it has all it was asked for or meets the end.
        const std::size_t asked = capacity_ - end_;
        const std::size_t n = ReadSource(file_, buffer_.get() + end_, asked, offset_);
        if (n < asked) atEnd_ = true;
        end_ += n;
        offset_ += n;
    }
    return static_cast<std::int64_t>(end_);
}

// --- TFileDES --------------------------------------------------------------------------------

TFileDES::TFileDES(std::u16string sourcePath, std::u16string destPath, std::u16string keyText, std::uint8_t mode,
                   SourceAfter after, JobOptions options)
    : TFileDES(PlanFileJob(platform::Utf16ToAnsi(sourcePath), platform::Utf16ToAnsi(destPath), after),
               std::move(keyText), mode, std::move(options)) {}

TFileDES::TFileDES(const FilePlan& plan, std::u16string keyText, std::uint8_t mode, JobOptions options)
    : SourcePath(plan.source16),
      DestPath(plan.destination16),
      SourceName(plan.source),
      Mode(mode),
      After(plan.after),
      KeepExisting(plan.keepExisting),
      Options(std::move(options)) {
    if (PrepareFiles(plan))
        KeyText = std::move(keyText);
    else
        Ready = false;
}

TFileDES::TFileDES(InMemory, std::u16string keyText, std::uint8_t mode) : KeyText(std::move(keyText)), Mode(mode) {}

TFileDES::~TFileDES() {
    if (MadeFolder.empty() || Placed) return;
    Output.reset();  // the new file first, which lives in that folder
    const std::uint32_t code = platform::LastErrorCode();
    platform::RemoveDir(MadeFolder);
    platform::SetLastErrorCode(code);
}

bool TFileDES::Refuse(FileProblem problem, std::uint32_t code, const std::string& path) {
    Outcome.failure = FileFailure{problem, code, path, {}};
    platform::SetLastErrorCode(code);
    return false;
}

using platform::Condition;
using platform::ErrorCodeOf;
using platform::FileKind;

bool TFileDES::PrepareFiles(const FilePlan& plan) {
    if (plan.refusal) return Refuse(plan.refusal->problem, plan.refusal->code, plan.refusal->path);
    Target = plan.target;
    TargetBefore = plan.targetBefore;
    NewPermissions = plan.from.permissions & 0777u;
    try {
        // The new file beside the target. Its folder is made when missing, one level only.
        const std::string folder = FolderPart(Target);
        try {
            Output.emplace(OutputFile::Create(Target, {}, NewPermissions));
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
    const bool placed = RunProcess(Mode);
    return Ready && placed;
}

bool TFileDES::Decrypt() {
    if (!Ready || Mode != DecryptMode) return false;
    const bool placed = RunProcess(Mode);
    return Ready && placed;
}

bool TFileDES::RunProcess(std::uint8_t mode) {
    Writing = false;
    try {
        return Process(mode);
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

// --- the block loop --------------------------------------------------------------------------

template <class Source>
inline std::int32_t TFileDES::ReadChunk(Source& Stream, Chunk& Buffer, std::int32_t& Count) {
    const std::int64_t remaining = Stream.Remaining();
    if (remaining <= 0) return -1;
    if (remaining < 8) {
        Count = static_cast<std::int32_t>(Stream.Read(Buffer.data(), static_cast<std::size_t>(remaining)));
        return 0;
    }
    Count = static_cast<std::int32_t>(Stream.Read(Buffer.data(), 8));
    return Count;
}

namespace {

// Eight bytes as four units, unit i = byte 2i * 256 + byte 2i+1, and back: in memory, on a
// little-endian processor, both are a swap of the two bytes of every 16-bit lane.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr std::uint64_t SwapLaneBytes(std::uint64_t v) {
    return (v >> 8 & 0x00FF00FF00FF00FFu) | (v & 0x00FF00FF00FF00FFu) << 8;
}
static_assert(SwapLaneBytes(0x0123456789ABCDEFu) == 0x23016745AB89EFCDu);

}  // namespace

inline void TFileDES::BytesToText(const Chunk& Bytes, std::int32_t Count, std::u16string& Text) {
    if (Count == 8 && Text.size() == 4) {  // a whole block into the text of the block before
        if constexpr (kLittleEndian) {
            std::uint64_t v;
            std::memcpy(&v, Bytes.data(), sizeof v);
            v = SwapLaneBytes(v);
            std::memcpy(Text.data(), &v, sizeof v);
        } else {
            for (std::size_t i = 0; i < 4; ++i) Text[i] = static_cast<char16_t>(Bytes[2 * i] << 8 | Bytes[2 * i + 1]);
        }
        return;
    }
    try {
        const auto units = static_cast<std::size_t>(Count / 2);
        Text.resize(units);
        for (std::size_t i = 0; i < units; ++i) Text[i] = static_cast<char16_t>(Bytes[2 * i] << 8 | Bytes[2 * i + 1]);
    } catch (const std::bad_alloc&) {
        Ready = false;
    }
}

inline Chunk TFileDES::TextToBytes(const std::u16string& Text) {
    Chunk bytes{};
    if (kLittleEndian && Text.size() == 4) {  // every block result
        std::uint64_t v;
        std::memcpy(&v, Text.data(), sizeof v);
        v = SwapLaneBytes(v);
        std::memcpy(bytes.data(), &v, sizeof v);
        return bytes;
    }
    for (std::size_t j = 0; j < Text.size() && 2 * j + 1 < bytes.size(); ++j) {
        bytes[2 * j] = static_cast<std::uint8_t>(Text[j] >> 8);
        bytes[2 * j + 1] = static_cast<std::uint8_t>(Text[j] & 0xFF);
    }
    return bytes;
}

template <class Source, class Sink>
void TFileDES::RunBlocks(Source& source, Sink& destination, std::uint8_t mode) {
    // Consecutive blocks go to the transforms in turn, and each group of them runs at once;
    // the results reach the destination in file order.
    std::array<des::TDes*, des::TDes::MaxBlocksAtOnce> group{};
    const std::size_t lanes = std::min(Des.size(), group.size());
    for (std::size_t i = 0; i < lanes; ++i) group[i] = Des[i].get();
    std::array<std::u16string, des::TDes::MaxBlocksAtOnce> texts, results;
    std::size_t pending = 0;  // blocks in texts, waiting for their group to be full
    const auto runPending = [&] {
        if (pending == 0) return;
        if (pending == 1) {  // one block alone: the call of one block, without a group's setup
            results[0] = mode != 0 ? group[0]->EncryptBlock(texts[0], 4) : group[0]->DecryptBlock(texts[0], 4);
            const Chunk bytes = TextToBytes(results[0]);
            destination.Write(bytes.data(), 2 * results[0].size());
            pending = 0;
            return;
        }
        const std::span<des::TDes* const> des(group.data(), pending);
        if (mode != 0)
            des::TDes::EncryptBlocks(des, {texts.data(), pending}, 4, {results.data(), pending});
        else
            des::TDes::DecryptBlocks(des, {texts.data(), pending}, 4, {results.data(), pending});
        for (std::size_t i = 0; i < pending; ++i) {
            const Chunk bytes = TextToBytes(results[i]);
            destination.Write(bytes.data(), 2 * results[i].size());
        }
        pending = 0;
    };
    Chunk buffer{};
    std::int32_t count = 0;
    for (;;) {
        const std::int32_t got = ReadChunk(source, buffer, count);
        if (got == -1) break;
        if (got == 0) {  // the tail of 1 to 7 bytes, unchanged, after the blocks before it
            runPending();
            destination.Write(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        BytesToText(buffer, count, texts[pending]);
        if (!Ready) break;  // nothing is written for a block whose text could not be built
        if (++pending == lanes) runPending();
    }
    runPending();  // the blocks before the end, or before the block that failed
}

namespace {

// Whole blocks each transform of a run should have before a run takes as many as run at once:
// a transform costs about as much to make (its key schedule) as five blocks cost alone, running
// blocks at once saves about half of each block's time, and a group smaller than the kernel's
// runs its blocks one at a time.
constexpr std::uint64_t kBlocksPerTransform = 12;

}  // namespace

void TFileDES::MakeDes(std::uint64_t blocks) {
    const std::size_t lanes = des::TDes::BlocksAtOnce();
    const std::size_t n = blocks / lanes >= kBlocksPerTransform ? lanes : 1;
    Des.clear();
    Des.reserve(n);
    for (std::size_t i = 0; i < n; ++i) Des.push_back(std::make_unique<des::TDes>(KeyText));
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
        : bytes_(static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{kSliceUnit}))) {}
    ~PageBytes() { ::operator delete (bytes_, std::align_val_t{kSliceUnit}); }
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;
    std::uint8_t* data() const { return bytes_; }

private:
    std::uint8_t* bytes_;
};

}  // namespace

void TFileDES::RunWindows(File& source, File& output, std::uint64_t offset, std::uint64_t total, std::uint8_t mode) {
    // A window as large as what is left, and one read more to see the end, up to kWindow.
    const std::uint64_t left = total > offset ? total - offset : 0;
    const auto capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, left + 4096));
    FileWindow window(source, offset, capacity, [&](std::uint64_t at) {
        if (Options.cancelled && Options.cancelled()) throw JobCancelled{};
        if (Options.progress && at != 0) Options.progress(at, total);
    });
    BufferedFileSink sink(output, offset, left);
    RunBlocks(window, sink, mode);
    if (!Ready) return;  // the discarded output takes the blocks written so far with it
    // Whatever -j, a source read to an end other than its size fails; one that said it was
    // empty (a file of /proc) is read to its end.
    if (total != 0 && window.End() != total) throw SourceResized{};
    sink.Flush();
}

void TFileDES::RunSlices(File& source, File& output, std::uint64_t end, std::uint64_t total, std::uint8_t mode) {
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
    // its job object and its transforms (each in cache lines of its own, des::CacheLine) and its
    // buffer, one block for all, cut at whole pages. The threads then allocate nothing: no
    // memory of their own (under glibc each thread that allocates gets an arena, 64 MiB of
    // address space), and no object of one thread in a cache line that another writes.
    std::vector<std::unique_ptr<TFileDES>> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.push_back(std::unique_ptr<TFileDES>(new TFileDES(InMemory{}, KeyText, mode)));
        workers.back()->MakeDes(slice / 8);
    }
    const PageBytes buffers(static_cast<std::size_t>(slice) * threads);
    // One thread's share: the next slice not taken, read, turned and written back in place, until
    // none is left or another thread failed. The caller's thread (0) also says how far it is.
    const auto work = [&](unsigned t) {
        try {
            TFileDES& worker = *workers[t];
            std::uint8_t* const buffer = buffers.data() + static_cast<std::size_t>(slice) * t;
            while (!stop) {
                if (Options.cancelled && Options.cancelled()) throw JobCancelled{};
                const std::uint64_t at = next.fetch_add(slice);
                if (at >= end) break;
                const auto n = static_cast<std::size_t>(std::min(slice, end - at));
                if (ReadSource(source, buffer, n, at) != n) throw SourceResized{};
                MemoryStream in(std::string_view(reinterpret_cast<const char*>(buffer), n));
                SpanSink out(buffer);
                worker.RunBlocks(in, out, mode);
                if (!worker.Ready) throw std::bad_alloc();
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

bool TFileDES::Process(std::uint8_t mode) {
    struct ReleaseDes {
        std::vector<std::unique_ptr<des::TDes>>& des;
        ~ReleaseDes() { des.clear(); }
    } releaseDes{Des};
    Outcome = {};

    // The last steps, from the last look at the source to its deletion, which a stop waits for.
    // Made before the output, so that a failure among them discards the output first.
    std::optional<platform::CommitGuard> lastSteps;
    // The preparation's file serves the first run; a repeated run makes another. Whatever
    // leaves this run before the replacement discards it.
    OutputFile output = Output ? std::move(*Output) : OutputFile::Create(Target, {}, NewPermissions);
    Output.reset();

    const std::string& sourcePath = SourceName;
    File source = File::Open(sourcePath, OpenMode::ReadOnly);
    const platform::PathStatus opened = source.Status();
    if (opened.kind != FileKind::Regular)
        throw platform::PlatformError("not a regular file: '" + sourcePath + "'", KindCode(opened.kind), sourcePath);
    // The source streams through windows; a large one's whole blocks are shared among threads
    // first, and the windows do the rest: the tail, and whatever the file grew by meanwhile.
    try {
        const std::uint64_t total = source.Size();
        Writing = true;  // from here on a raise concerns the result, unless a read of the source raised
        if (Options.beforeWriting) Options.beforeWriting(total, FolderPart(Target));
        std::uint64_t offset = 0;
        if (Options.threads == 0 && total >= kParallelMinimum) Options.threads = platform::UsableProcessors();
        if (Options.threads > 1 && total >= kParallelMinimum) {
            offset = total / 8 * 8;
            RunSlices(source, output.File(), offset, total, mode);
        }
        MakeDes((total - offset) / 8);
        RunWindows(source, output.File(), offset, total, mode);
        if (!Ready) return false;
        if (Options.progress) Options.progress(total, total);
    } catch (const JobCancelled&) {
        const std::uint32_t code = ErrorCodeOf(Condition::Cancelled);
        Outcome.failure = FileFailure{FileProblem::Cancelled, code, sourcePath, {}};
        platform::SetLastErrorCode(code);
        return false;
    }
    GiveAttributes(output, source);
    output.File().FlushToDisk();  // complete on disk before its name replaces anything

    lastSteps.emplace();
    // A source that is to be replaced or deleted must still be what was read: one that another
    // program has written to meanwhile (an append, say) would lose what it was given.
    if (After != SourceAfter::Kept && ChangedSince(source, opened)) {
        const std::uint32_t code = ErrorCodeOf(Condition::Changed);
        Outcome.failure = FileFailure{FileProblem::SourceChanged, code, sourcePath, {}};
        platform::SetLastErrorCode(code);
        return false;
    }
    // In place the job's own hold of the source must not stand in the way of its replacement.
    // The name too is on disk before a source goes on the strength of it.
    if (!output.Replace(After == SourceAfter::Replaced ? &source : nullptr, After != SourceAfter::Kept, KeepExisting)) {
        const std::uint32_t code = platform::LastErrorCode();
        const bool appeared = KeepExisting && code == ErrorCodeOf(Condition::Exists);
        Outcome.failure =
            FileFailure{appeared ? FileProblem::DestinationExists : FileProblem::NotReplaced, code, Target, {}};
        // In place the complete result is worth keeping when the source is only read-only, say;
        // not when another job holds the source, whose own result will take its place.
        if (After == SourceAfter::Replaced && code != ErrorCodeOf(Condition::InUse)) {
            Outcome.failure->kept = output.Name();
            output.Keep();
        }
        platform::SetLastErrorCode(code);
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
            if (ChangedSince(source, opened)) kept = ErrorCodeOf(Condition::Changed);
        } catch (const platform::PlatformError& e) {
            kept = e.code();
        }
        if (!kept && !platform::DeleteHeldFile(sourcePath, source)) kept = platform::LastErrorCode();
        if (kept) {
            Outcome.failure = FileFailure{FileProblem::NotDeleted, *kept, sourcePath, {}};
            platform::SetLastErrorCode(*kept);
            return false;
        }
    }
    return true;
}

template <class Sink>
void TFileDES::RunInMemory(MemoryStream& source, Sink& sink, const std::u16string& keyText, std::uint8_t mode) {
    TFileDES job(InMemory{}, keyText, mode);
    job.MakeDes(static_cast<std::uint64_t>(source.Size()) / 8);
    job.RunBlocks(source, sink, mode);
    if (!job.Ready) throw std::bad_alloc();
}

ByteString TFileDES::CipherBytes(const ByteString& Source, const std::u16string& keyText, std::uint8_t mode) {
    MemoryStream memory(Source);
    StringSink sink(Source.size());
    RunInMemory(memory, sink, keyText, mode);
    return std::move(sink.out);
}

void TFileDES::CipherSpan(std::uint8_t* bytes, std::size_t size, const std::u16string& keyText, std::uint8_t mode) {
    if (size == 0) return;
    MemoryStream memory(std::string_view(reinterpret_cast<const char*>(bytes), size));
    SpanSink sink(bytes);
    RunInMemory(memory, sink, keyText, mode);
}

// --- BlockStream ----------------------------------------------------------------------------

BlockStream::BlockStream(const std::u16string& keyText, std::uint8_t mode)
    : Job(new TFileDES(TFileDES::InMemory{}, keyText, mode)), Mode(mode) {
    Job->MakeDes(std::numeric_limits<std::uint64_t>::max());  // a stream of any length
}

BlockStream::~BlockStream() { des::SecureZero(Pending.data(), Pending.size()); }

void BlockStream::Blocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    MemoryStream memory(std::string_view(reinterpret_cast<const char*>(in), size));
    SpanSink sink(out);
    Job->RunBlocks(memory, sink, Mode);
    if (!Job->Ready) throw std::bad_alloc();
}

std::size_t BlockStream::Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    if (size == 0) return 0;
    std::size_t written = 0;
    if (Held != 0) {  // complete the held block first
        const std::size_t take = std::min(size, Pending.size() - Held);
        std::memcpy(Pending.data() + Held, in, take);
        Held += take;
        in += take;
        size -= take;
        if (Held < Pending.size()) return 0;
        Blocks(Pending.data(), Pending.size(), out);
        Held = 0;
        written = Pending.size();
    }
    const std::size_t whole = size / 8 * 8;
    if (whole != 0) Blocks(in, whole, out + written);
    std::memcpy(Pending.data(), in + whole, size - whole);
    Held = size - whole;
    return written + whole;
}

std::size_t BlockStream::Finish(std::uint8_t* out) {
    const std::size_t n = Held;
    if (n != 0) std::memcpy(out, Pending.data(), n);
    des::SecureZero(Pending.data(), Pending.size());
    Held = 0;
    return n;
}

// --- the file functions ----------------------------------------------------------------------

bool RunPlannedJob(const FilePlan& plan, const char* Key, FileReport* report, const JobOptions& options,
                   std::uint8_t mode) {
    if (plan.refusal) {  // nothing to prepare
        if (report) *report = FileReport{plan.refusal, {}, {}};
        platform::SetLastErrorCode(plan.refusal->code);
        return false;
    }
    TFileDES job(plan, platform::AnsiToUtf16(Key ? Key : ""), mode, options);
    struct Copy {
        const TFileDES& job;
        FileReport* report;
        ~Copy() {
            if (report) *report = job.Report();
        }
    } copy{job, report};
    return mode == job.EncryptMode ? job.Encrypt() : job.Decrypt();
}

namespace {

bool RunFileJob(const char* Source, const char* OutputPath, const char* Key, SourceAfter after, FileReport* report,
                const JobOptions& options, std::uint8_t mode) {
    return RunPlannedJob(PlanFileJob(Source ? Source : "", OutputPath ? OutputPath : "", after), Key, report, options,
                         mode);
}

}  // namespace

bool EncryptFileTo(const char* Source, const char* OutputPath, const char* Key, SourceAfter after, FileReport* report,
                   const JobOptions& options) {
    return RunFileJob(Source, OutputPath, Key, after, report, options, 1);
}

bool DecryptFileTo(const char* Source, const char* OutputPath, const char* Key, SourceAfter after, FileReport* report,
                   const JobOptions& options) {
    return RunFileJob(Source, OutputPath, Key, after, report, options, 0);
}

bool SaveStringToFile(const std::string& FileName, const ByteString& Data) {
    if (Data.empty()) return false;
    try {
        const std::string folder = FolderPart(FileName);
        if (!folder.empty() && !platform::DirectoryExists(folder)) platform::ForceDirectories(folder);
        platform::SetNormalAttributes(FileName);
        const platform::PathStatus before = platform::StatPath(FileName);
        OutputFile output = OutputFile::Create(FileName);  // owner-only
        output.File().Write(Data.data(), Data.size());
        if (before.kind == FileKind::Regular) output.File().SetPermissions(before.permissions);
        output.File().FlushToDisk();
        return output.Replace(nullptr, true);
    } catch (...) {
        return false;
    }
}

bool LoadFileToString(const std::string& FileName, ByteString& Data) {
    if (!platform::FileExists(FileName)) return false;
    try {
        File file = File::Open(FileName, OpenMode::ReadOnly);
        MemoryStream memory;
        memory.LoadFrom(file);
        file.Close();
        memory.MoveTo(Data);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace vexo::filecipher
