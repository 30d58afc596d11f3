#include "cli/pipes.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <ios>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <system_error>

#include "cli/codepage.h"
#include "cli/errors.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "filecipher/file_des.h"
#include "library/crypt_unit.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr char kStandardInput[] = "standard input";
constexpr char kStandardOutput[] = "standard output";

// The system's reason for the last failure of a C++ stream, which reports it through errno.
std::string StreamReason() {
    const int code = errno;
    return code != 0 ? std::generic_category().message(code) : "failed";
}

// The reason that a stream's read raised (libstdc++ raises read errors from the buffer).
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

// The stream of `job`'s source: standard input, or the file opened here.
class Source {
public:
    Source(const StreamJob& job, const ToolIo& io) : name_(job.source ? ShownName(*job.source) : kStandardInput) {
        if (!job.source) {
            in_ = io.in.rdbuf();
            return;
        }
        if (platform::StatPath(*job.source).kind == platform::FileKind::Directory)
            throw ToolFailure(name_ + ": Is a directory");
        errno = 0;
        file_.open(*job.source, std::ios::binary);
        if (!file_) throw ToolFailure(name_ + ": " + StreamReason());
        in_ = file_.rdbuf();
    }

    // The next piece (ReadPiece); raises ToolFailure naming the source when it cannot be read.
    std::size_t Read(char* buffer, std::size_t capacity) {
        try {
            errno = 0;
            return ReadPiece(*in_, buffer, capacity);
        } catch (const std::ios_base::failure& e) {
            throw ToolFailure(name_ + ": cannot be read: " + ReadReason(e));
        }
    }

private:
    std::string name_;
    std::ifstream file_;
    std::streambuf* in_ = nullptr;
};

// Runs the cipher over all of `source` into `sink`, a piece at a time.
void Stream(Source& source, filecipher::BlockStream& cipher, const ByteSink& sink) {
    const auto in = std::make_unique<char[]>(kStreamPiece);
    const auto out = std::make_unique<std::uint8_t[]>(kStreamPiece + 8);
    for (std::size_t n; (n = source.Read(in.get(), kStreamPiece)) > 0;) {
        const std::size_t made = cipher.Update(reinterpret_cast<const std::uint8_t*>(in.get()), n, out.get());
        if (made > 0) sink(reinterpret_cast<const char*>(out.get()), made);
    }
    const std::size_t tail = cipher.Finish(out.get());
    if (tail > 0) sink(reinterpret_cast<const char*>(out.get()), tail);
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
    std::unique_ptr<filecipher::BlockStream> cipher;
    {
        const HostCodePage::Scope scope(codePage);  // the key widens as the library's file jobs widen it
        cipher = NewBlockStream(key, encrypt);
    }
    Source source(job, io);
    if (job.destination) {
        // As the file forms refuse it, before anything is read.
        const platform::PathStatus there = platform::StatPath(platform::LibraryPath(*job.destination));
        if (there.kind == platform::FileKind::Regular && there.readOnly)
            throw ToolFailure(ShownName(*job.destination) + ": Read-only file: it cannot be replaced");
        WriteFileBy(
            *job.destination, "destination", [&](const ByteSink& sink) { Stream(source, *cipher, sink); },
            job.keepExisting, InputPermissions(job.source, io));
        return kExitSuccess;
    }
    Stream(source, *cipher, [&](const char* bytes, std::size_t size) {
        errno = 0;
        // Flushed at once: a reader gets each piece as it is made.
        if (!io.out.write(bytes, static_cast<std::streamsize>(size)).flush())
            throw ToolFailure(std::string(kStandardOutput) + ": " + StreamReason());
    });
    return kExitSuccess;
}

}  // namespace vexo::cli
