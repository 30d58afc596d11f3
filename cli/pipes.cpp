#include "cli/pipes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <ios>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <thread>

#include "cli/codepage.h"
#include "cli/console.h"
#include "cli/errors.h"
#include "cli/file_verbs.h"
#include "cli/files.h"
#include "cli/progress.h"
#include "cli/shown_name.h"
#include "library/crypt_unit.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

// The system's reason for the last failure of a standard stream (ToolIo's), which reports it
// through errno.
std::string StreamReason() {
    const int code = errno;
    return code != 0 ? std::generic_category().message(code) : "failed";
}

// The reason that a standard stream's read raised (libstdc++ raises read errors from the buffer).
std::string ReadReason(const std::ios_base::failure& e) {
    if (e.code().category() == std::iostream_category()) return StreamReason();
    return e.code().message();
}

// The next piece of `in`, at most `capacity` bytes at `buffer`: waits for the first byte, then
// takes what `in` has at hand without waiting again. Answers the bytes read, 0 at the end.
std::size_t ReadPiece(std::streambuf& in, char* buffer, std::size_t capacity) {
    using Traits = std::streambuf::traits_type;
    if (Traits::eq_int_type(in.sgetc(), Traits::eof())) return 0;
    std::size_t got = 0;
    for (std::streamsize ready; got < capacity && (ready = in.in_avail()) > 0;)
        got += static_cast<std::size_t>(
            in.sgetn(buffer + got, std::min(ready, static_cast<std::streamsize>(capacity - got))));
    // A buffer that cannot tell what it holds still holds the byte that sgetc saw.
    if (got == 0) got = static_cast<std::size_t>(in.sgetn(buffer, 1));
    return got;
}

// The stream of `job`'s source: standard input (its stream, or `input` when it is a regular
// file), or the file opened here.
class Source {
public:
    Source(const StreamJob& job, std::shared_ptr<platform::File> input, const ToolIo& io)
        : name_(job.source ? ShownName(*job.source) : kStandardInput), input_(std::move(input)) {
        if (input_) {
            try {
                const std::uint64_t size = input_->Size(), at = input_->Position();
                size_ = size > at ? size - at : 0;
            } catch (const platform::PlatformError&) {
                size_ = 0;  // not known; a read says what is wrong
            }
            return;
        }
        if (!job.source) {
            in_ = io.in.rdbuf();
            return;
        }
        const platform::PathStatus status = platform::StatPath(*job.source);
        if (status.kind == platform::FileKind::Directory) throw ToolFailure(name_ + ": Is a directory");
        if (status.kind == platform::FileKind::Regular) size_ = status.size;
        try {
            input_ =
                std::make_shared<platform::File>(platform::File::Open(*job.source, platform::OpenMode::ReadShared));
        } catch (const platform::PlatformError& e) {
            throw ToolFailure(name_ + ": " + platform::SystemErrorText(e.code()));
        }
    }

    const std::string& Name() const { return name_; }
    // The bytes to come when the source is a regular file; 0 when that is not known.
    std::uint64_t Size() const { return size_; }

    // The next piece: what standard input has at hand (ReadPiece), or what a file fills it with;
    // raises ToolFailure naming the source when it cannot be read.
    std::size_t Read(char* buffer, std::size_t capacity) {
        if (input_) {
            try {
                return input_->Read(buffer, capacity);
            } catch (const platform::PlatformError& e) {
                throw ToolFailure(name_ + ": cannot be read: " + platform::SystemErrorText(e.code()));
            }
        }
        try {
            errno = 0;
            return ReadPiece(*in_, buffer, capacity);
        } catch (const std::ios_base::failure& e) {
            throw ToolFailure(name_ + ": cannot be read: " + ReadReason(e));
        }
    }

private:
    std::string name_;
    std::shared_ptr<platform::File> input_;  // a file: named, or standard input's
    std::streambuf* in_ = nullptr;           // standard input's stream otherwise
    std::uint64_t size_ = 0;
};

// Runs the cipher over all of `source` into `sink`, a piece at a time, on the caller's thread.
void Stream(Source& source, CipherStream& cipher, const ByteSink& sink) {
    const auto in = std::make_unique<char[]>(kStreamPiece);
    const auto out = std::make_unique<std::uint8_t[]>(kStreamPiece + 8);
    for (std::size_t n; (n = source.Read(in.get(), kStreamPiece)) > 0;) {
        const std::size_t made = cipher.Update(reinterpret_cast<const std::uint8_t*>(in.get()), n, out.get());
        if (made > 0) sink(reinterpret_cast<const char*>(out.get()), made);
    }
    const std::size_t tail = cipher.Finish(out.get());
    if (tail > 0) sink(reinterpret_cast<const char*>(out.get()), tail);
}

// Stream on several threads. The caller's thread reads the pieces as Stream does, each into a
// free slot; a worker takes the next piece read and turns it in place with its own
// BlockStream; the writer hands the turned pieces to the sink in the order they were read and
// frees their slots. There are two slots a worker, so the memory is fixed whatever the length.
// Every piece is whole blocks: the 0 to 7 bytes that a read leaves over open the next piece,
// and at the end a last piece takes them to a worker's Finish. So the output is Stream's, byte
// for byte, however the input came and whichever worker turned what.
//
// A failure stops it: of the sink or of a worker at once, and what it raised is raised; of the
// source once the pieces read before it are out, as Stream would have had them out.
class Pipeline {
public:
    // `ciphers`: one for each worker, all made before any worker starts.
    Pipeline(std::vector<std::unique_ptr<CipherStream>>& ciphers, const ByteSink& sink)
        : ciphers_(ciphers),
          sink_(sink),
          memory_(std::make_unique_for_overwrite<std::uint8_t[]>(2 * ciphers.size() * kStreamPiece)),
          slots_(2 * ciphers.size()) {
        for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].bytes = memory_.get() + i * kStreamPiece;
        workers_.reserve(ciphers.size());
    }
    ~Pipeline() { Join(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Runs all of `source` through. False, with nothing read, when no thread could be started.
    bool Run(Source& source) {
        try {
            writer_ = std::thread([this] { Write(); });
            workers_.emplace_back([this] { Work(*ciphers_[0]); });
        } catch (const std::system_error&) {
            End();
            Join();
            return false;
        }
        std::exception_ptr readFailure;
        try {
            Read(source);
        } catch (...) {
            readFailure = std::current_exception();
        }
        End();
        Join();
        for (const std::exception_ptr& failure : {writeFailure_, workFailure_, readFailure})
            if (failure) std::rethrow_exception(failure);
        return true;
    }

private:
    struct Slot {
        std::uint8_t* bytes = nullptr;  // kStreamPiece bytes
        std::size_t size = 0;
        bool last = false;    // the input's last bytes, fewer than a block
        bool turned = false;  // by a worker, for the writer
    };

    // The slot of the piece `n` of the stream.
    Slot& At(std::uint64_t n) { return slots_[static_cast<std::size_t>(n % slots_.size())]; }

    // The caller's thread: reads pieces into free slots until the input ends or a failure stops
    // the run.
    void Read(Source& source) {
        std::array<std::uint8_t, 8> left{};  // the bytes after the last whole block read
        std::size_t held = 0;
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                slotFreed_.wait(lock, [this] { return failed_ || read_ - written_ < slots_.size(); });
                if (failed_) return;
                slot = &At(read_);
            }
            // The slot is this thread's until it is queued: the writer is done with it, and
            // nobody takes it before read_ counts it.
            std::memcpy(slot->bytes, left.data(), held);
            const std::size_t got = source.Read(reinterpret_cast<char*>(slot->bytes) + held, kStreamPiece - held);
            const bool last = got == 0;
            const std::size_t all = held + got;
            const std::size_t whole = last ? all : all / 8 * 8;
            held = all - whole;
            std::memcpy(left.data(), slot->bytes + whole, held);
            if (whole > 0) Queue(*slot, whole, last);
            if (last) return;
        }
    }

    // Hands a slot read to the workers, and starts one more when none is free for it. A piece
    // that fits into the one read before it while no worker has taken that yet goes there
    // instead (as it would have come, had the input had both at hand at once), so that an
    // input of small pieces does not pass each one from thread to thread.
    void Queue(Slot& slot, std::size_t size, bool last) {
        bool another = false;
        {
            const std::lock_guard lock(mutex_);
            if (Slot& before = At(read_ - 1); !last && taken_ < read_ && before.size + size <= kStreamPiece) {
                std::memcpy(before.bytes + before.size, slot.bytes, size);
                before.size += size;
                return;
            }
            slot.size = size;
            slot.last = last;
            slot.turned = false;
            ++read_;
            another = read_ - taken_ > idle_ && workers_.size() < ciphers_.size();
        }
        pieceRead_.notify_one();
        if (!another) return;
        try {
            CipherStream& cipher = *ciphers_[workers_.size()];
            workers_.emplace_back([this, &cipher] { Work(cipher); });
        } catch (const std::system_error&) {
            // No more threads to be had: those there turn the rest.
        }
    }

    // A worker: turns the next piece read, until none is left or the run stops.
    void Work(CipherStream& cipher) {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            pieceRead_.wait(lock, [this] { return failed_ || ended_ || taken_ < read_; });
            --idle_;
            if (failed_ || taken_ == read_) return;
            Slot& slot = At(taken_++);
            lock.unlock();
            try {
                // Nothing is held between pieces of whole blocks: they turn in place.
                std::size_t made = cipher.Update(slot.bytes, slot.size, slot.bytes);
                if (slot.last) made += cipher.Finish(slot.bytes + made);
                slot.size = made;
            } catch (...) {
                lock.lock();
                Fail(workFailure_);
                return;
            }
            lock.lock();
            slot.turned = true;
            pieceTurned_.notify_one();
        }
    }

    // The writer: the turned pieces in the order they were read, until all are out or the run
    // stops.
    void Write() {
        std::unique_lock lock(mutex_);
        for (;;) {
            pieceTurned_.wait(lock, [this] {
                return failed_ || (written_ < read_ && At(written_).turned) || (ended_ && written_ == read_);
            });
            if (failed_ || written_ == read_) return;
            Slot& slot = At(written_);
            lock.unlock();
            try {
                if (slot.size > 0) sink_(reinterpret_cast<const char*>(slot.bytes), slot.size);
            } catch (...) {
                lock.lock();
                Fail(writeFailure_);
                return;
            }
            lock.lock();
            slot.turned = false;
            ++written_;
            slotFreed_.notify_one();
        }
    }

    // With mutex_ held: keeps the first failure in `failure` and stops every thread.
    void Fail(std::exception_ptr& failure) {
        if (!failure) failure = std::current_exception();
        failed_ = true;
        pieceRead_.notify_all();
        pieceTurned_.notify_all();
        slotFreed_.notify_all();
    }

    // No piece comes after those read.
    void End() {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        pieceRead_.notify_all();
        pieceTurned_.notify_all();
    }

    void Join() {
        for (std::thread& worker : workers_)
            if (worker.joinable()) worker.join();
        if (writer_.joinable()) writer_.join();
    }

    std::vector<std::unique_ptr<CipherStream>>& ciphers_;
    const ByteSink& sink_;
    std::unique_ptr<std::uint8_t[]> memory_;
    std::vector<std::thread> workers_;  // started as pieces wait, up to one a cipher
    std::thread writer_;
    std::mutex mutex_;  // guards what follows, and the slots' fields but their bytes
    std::condition_variable pieceRead_, pieceTurned_, slotFreed_;
    std::vector<Slot> slots_;
    std::uint64_t read_ = 0, taken_ = 0, written_ = 0;  // pieces read, taken by a worker, written
    unsigned idle_ = 0;                                 // workers waiting for a piece
    bool ended_ = false;
    bool failed_ = false;
    std::exception_ptr workFailure_, writeFailure_;
};

// Runs `source` through the cipher of `key` into `sink` on `threads` threads (Stream alone for
// one), with the progress line on a terminal.
void RunStream(Source& source, bool encrypt, const std::string& key, const HostCodePage* codePage, unsigned threads,
               bool quiet, const ByteSink& sink, const ToolIo& io) {
    std::vector<std::unique_ptr<CipherStream>> ciphers;
    {
        const HostCodePage::Scope scope(codePage);  // the key widens as the library's file jobs widen it
        for (unsigned t = 0; t < std::max(threads, 1u); ++t)
            ciphers.push_back(std::make_unique<CipherStream>(key, encrypt));
    }
    std::optional<ProgressLine> line;
    const char* action = encrypt ? "encrypting" : "decrypting";
    if (source.Size() > 0 && ShowsProgress(source.Size(), io.errIsTerminal(), quiet))
        line.emplace(io.err, action, source.Name(), source.Size());
    else if (source.Size() == 0 && io.errIsTerminal() && !quiet)
        line.emplace(io.err, action, source.Name(), ProgressLine::Counting{});
    const ByteSink counted = [&](const char* bytes, std::size_t size) {
        sink(bytes, size);
        if (line) line->Advance(size);
    };
    if (ciphers.size() > 1) {
        Pipeline pipeline(ciphers, counted);
        if (pipeline.Run(source)) return;
    }
    Stream(source, *ciphers[0], counted);
}

}  // namespace

std::optional<StreamJob> PlanStreamJob(const std::vector<std::string>& operands, bool inPlace, bool outDir,
                                       bool deleteSource) {
    const auto dashes = std::count(operands.begin(), operands.end(), kStandardStream);
    if (dashes == 0) return std::nullopt;
    constexpr char kFileNamedDash[] = " (a file named - is ./-)";
    if (inPlace || outDir) {
        if (dashes > 1) throw UsageError(std::string("'-' (standard input) is given more than once"));
        if (inPlace)
            throw UsageError(std::string("--in-place: '-' is standard input, which cannot be replaced") +
                             kFileNamedDash);
        throw UsageError(std::string("--out-dir: '-' is standard input, which has no file name") + kFileNamedDash);
    }
    if (deleteSource)
        throw UsageError(std::string("--delete-source: not with '-', standard input or output") + kFileNamedDash);
    StreamJob job;
    if (operands[0] != kStandardStream) job.source = operands[0];
    if (operands.size() > 1 && operands[1] != kStandardStream) job.destination = operands[1];
    return job;
}

int RunStreamJob(const StreamJob& job, bool encrypt, const std::string& key, const HostCodePage* codePage,
                 const ToolIo& io) {
    // No more workers than kStreamThreads: their pieces take 512 KiB each.
    const unsigned threads = std::min(job.threads != 0 ? job.threads : platform::UsableProcessors(), kStreamThreads);
    std::shared_ptr<platform::File> input;
    if (!job.source && io.inFile)
        if (std::optional<platform::File> file = io.inFile())
            input = std::make_shared<platform::File>(std::move(*file));
    if (job.destination) {
        const platform::PathStatus there = platform::StatPath(platform::LibraryPath(*job.destination));
        // A regular file into a file: the file job, which reads it where it stands.
        if (input && there.kind != platform::FileKind::Other) {
            const std::vector<FileJob> jobs{
                {.source = kStandardInput, .destination = *job.destination, .inPlace = false, .input = input}};
            return RunFileJobs(jobs,
                               {.encrypt = encrypt,
                                .keepExisting = job.keepExisting,
                                .quiet = job.quiet,
                                .threads = job.threads,
                                .key = key,
                                .codePage = codePage},
                               io);
        }
        Source source(job, input, io);
        // As the file forms refuse it, before anything is read.
        if (there.kind == platform::FileKind::Regular && there.readOnly)
            throw ToolFailure(ShownName(*job.destination) + ": Read-only file: it cannot be replaced");
        WriteFileBy(
            *job.destination, "destination",
            [&](const ByteSink& sink) { RunStream(source, encrypt, key, codePage, threads, job.quiet, sink, io); },
            job.keepExisting, InputPermissions(job.source, io));
        return kExitSuccess;
    }
    Source source(job, input, io);
    RunStream(
        source, encrypt, key, codePage, threads, job.quiet,
        [&](const char* bytes, std::size_t size) {
            errno = 0;
            // Flushed at once: a reader gets each piece as it is made.
            if (!io.out.write(bytes, static_cast<std::streamsize>(size)).flush())
                throw ToolFailure(std::string(kStandardOutput) + ": " + StreamReason());
        },
        io);
    return kExitSuccess;
}

}  // namespace vexo::cli
