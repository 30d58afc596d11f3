#include "filecipher/file_des.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace vexo::filecipher {

namespace {

using platform::File;
using platform::OpenMode;

// Output of a file job: blocks collect in a buffer and reach the file in large writes, still
// in file order. A short write raises, as a direct write would.
class BufferedFileSink final : public ByteSink {
public:
    explicit BufferedFileSink(File& file) : file_(file) { buffer_.reserve(kCapacity); }
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        if (buffer_.size() + count > kCapacity) Flush();
        buffer_.insert(buffer_.end(), bytes, bytes + count);
    }
    void Flush() {
        if (!buffer_.empty()) file_.Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    File& file_;
    std::vector<std::uint8_t> buffer_;
};

class StringSink final : public ByteSink {
public:
    explicit StringSink(std::size_t expected) { out.reserve(expected); }
    void Write(const std::uint8_t* bytes, std::size_t count) override {
        out.append(reinterpret_cast<const char*>(bytes), count);
    }
    ByteString out;
};

const PathRules& SystemRules() {
    static const PathRules rules{&platform::IsPathDelimiter, &platform::IsLeadByte};
    return rules;
}

}  // namespace

// --- MemoryStream ----------------------------------------------------------------------------

void MemoryStream::LoadFrom(File& file) {
    const std::uint64_t size = file.Size();
    // One buffer for the whole source: a size this process cannot address fails like any other
    // allocation.
    if (size > data_.max_size()) throw std::bad_alloc();
    ByteString copy;
    copy.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < copy.size()) {
        const std::size_t n = file.Read(copy.data() + got, copy.size() - got);
        if (n == 0) break;  // the file became shorter meanwhile
        got += n;
    }
    copy.resize(got);
    data_ = std::move(copy);
    position_ = 0;
}

std::size_t MemoryStream::Read(std::uint8_t* buffer, std::size_t count) {
    const auto size = static_cast<std::int64_t>(data_.size());
    if (position_ >= size) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size - position_));
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

// --- TFileDES --------------------------------------------------------------------------------

TFileDES::TFileDES(std::u16string sourcePath, std::u16string destPath, std::u16string keyText, std::uint8_t mode,
                   DestinationAccess access)
    : SourcePath(std::move(sourcePath)), DestPath(std::move(destPath)), Mode(mode), Access(access) {
    if (PrepareFiles())
        KeyText = std::move(keyText);
    else
        Ready = false;
}

TFileDES::TFileDES(InMemory, std::u16string keyText, std::uint8_t mode) : KeyText(std::move(keyText)), Mode(mode) {}

bool TFileDES::PrepareFiles() {
    try {
        const std::string source = platform::Utf16ToAnsi(SourcePath);
        const std::string dest = platform::Utf16ToAnsi(DestPath);
        if (!platform::FileExists(source)) return false;
        // A destination that is the source under another name would be deleted below before
        // the source is read: refuse it while nothing has changed.
        if (dest == source || SameFile(source, dest)) return false;
        if (platform::FileExists(dest)) platform::DeleteFile(dest);
        const std::string folder = FolderPart(dest);
        if (!platform::DirectoryExists(folder) && !platform::CreateDir(folder)) return false;
        // The outcome is not examined: a destination that cannot be created shows when the
        // run opens it.
        if (Access == DestinationAccess::OwnerOnly) {
            try {
                File::Open(dest, OpenMode::CreateTruncate).Close();  // created owner-only
            } catch (const platform::PlatformError&) {
            }
        } else {
            platform::CreateEmptyFile(dest);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool TFileDES::Encrypt() {
    if (!Ready || Mode != EncryptMode) return false;
    Process(Mode);
    return Ready;
}

bool TFileDES::Decrypt() {
    if (!Ready || Mode != DecryptMode) return false;
    Process(Mode);
    return Ready;
}

void TFileDES::Process(std::uint8_t mode) {
    struct ReleaseDes {
        std::unique_ptr<des::TDes>& des;
        ~ReleaseDes() { des.reset(); }
    } releaseDes{Des};
    Des = std::make_unique<des::TDes>(KeyText);

    MemoryStream memory;
    File source = File::Open(platform::Utf16ToAnsi(SourcePath), OpenMode::ReadOnly);
    memory.LoadFrom(source);
    // Emptied when opened, so a repeated run over a shorter source leaves no stale bytes.
    File dest = File::Open(platform::Utf16ToAnsi(DestPath), OpenMode::WriteTruncate);
    BufferedFileSink sink(dest);
    RunBlocks(memory, sink, mode);
    sink.Flush();
    // On disk before anyone deletes or replaces the source on the strength of this result.
    dest.FlushToDisk();
    dest.Close();
}

void TFileDES::RunBlocks(MemoryStream& source, ByteSink& destination, std::uint8_t mode) {
    Chunk buffer{};
    std::int32_t count = 0;
    std::u16string text;
    for (;;) {
        const std::int32_t got = ReadChunk(source, buffer, count);
        if (got == -1) break;
        if (got == 0) {  // the tail of 1 to 7 bytes, unchanged
            destination.Write(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        BytesToText(buffer, count, text);
        if (!Ready) break;  // nothing is written for a block whose text could not be built
        const std::u16string result = mode != 0 ? Des->EncryptBlock(text, 4) : Des->DecryptBlock(text, 4);
        const Chunk bytes = TextToBytes(result);
        destination.Write(bytes.data(), 2 * result.size());
    }
}

std::int32_t TFileDES::ReadChunk(MemoryStream& Stream, Chunk& Buffer, std::int32_t& Count) {
    const std::int64_t remaining = Stream.Size() - Stream.Position();
    if (remaining <= 0) return -1;
    if (remaining < 8) {
        Count = static_cast<std::int32_t>(Stream.Read(Buffer.data(), static_cast<std::size_t>(remaining)));
        return 0;
    }
    Count = static_cast<std::int32_t>(Stream.Read(Buffer.data(), 8));
    return Count;
}

void TFileDES::BytesToText(const Chunk& Bytes, std::int32_t Count, std::u16string& Text) {
    try {
        const auto units = static_cast<std::size_t>(Count / 2);
        Text.resize(units);
        for (std::size_t i = 0; i < units; ++i)
            Text[i] = static_cast<char16_t>(Bytes[2 * i] << 8 | Bytes[2 * i + 1]);
    } catch (const std::bad_alloc&) {
        Ready = false;
    }
}

Chunk TFileDES::TextToBytes(const std::u16string& Text) {
    Chunk bytes{};
    for (std::size_t j = 0; j < Text.size() && 2 * j + 1 < bytes.size(); ++j) {
        bytes[2 * j] = static_cast<std::uint8_t>(Text[j] >> 8);
        bytes[2 * j + 1] = static_cast<std::uint8_t>(Text[j] & 0xFF);
    }
    return bytes;
}

ByteString TFileDES::CipherBytes(const ByteString& Source, const std::u16string& keyText, std::uint8_t mode) {
    TFileDES job(InMemory{}, keyText, mode);
    job.Des = std::make_unique<des::TDes>(job.KeyText);
    MemoryStream memory(Source);
    StringSink sink(Source.size());
    job.RunBlocks(memory, sink, mode);
    if (!job.Ready) throw std::bad_alloc();
    return std::move(sink.out);
}

// --- the file functions ----------------------------------------------------------------------

namespace {

bool RunFileJob(const char* Source, const char* OutputPath, const char* Key, DestinationAccess access,
                std::uint8_t mode) {
    const std::string source = Source ? Source : "";
    const std::string output = OutputPath ? OutputPath : "";
    if (source == output) return false;
    TFileDES job(platform::AnsiToUtf16(source), platform::AnsiToUtf16(output), platform::AnsiToUtf16(Key ? Key : ""),
                 mode, access);
    return mode == job.EncryptMode ? job.Encrypt() : job.Decrypt();
}

}  // namespace

bool EncryptFileTo(const char* Source, const char* OutputPath, const char* Key, DestinationAccess access) {
    return RunFileJob(Source, OutputPath, Key, access, 1);
}

bool DecryptFileTo(const char* Source, const char* OutputPath, const char* Key, DestinationAccess access) {
    return RunFileJob(Source, OutputPath, Key, access, 0);
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto ia = platform::GetFileId(a);
    if (!ia) return false;
    const auto ib = platform::GetFileId(b);
    return ib && *ia == *ib;
}

namespace {

struct Delimiter {
    std::size_t index = std::string::npos;
    bool afterDelimiter = false;  // the byte before it is a delimiter itself
};

Delimiter FindLastDelimiter(const std::string& path, const PathRules& rules) {
    Delimiter last;
    bool previousWasDelimiter = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (rules.IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            ++i;  // the second byte of a double-byte character is never a delimiter
            previousWasDelimiter = false;
            continue;
        }
        const bool delimiter = rules.IsDelimiter(path[i]);
        if (delimiter) last = {i, previousWasDelimiter};
        previousWasDelimiter = delimiter;
    }
    return last;
}

}  // namespace

std::size_t LastDelimiter(const std::string& path, const PathRules& rules) {
    return FindLastDelimiter(path, rules).index;
}

std::size_t LastDelimiter(const std::string& path) { return LastDelimiter(path, SystemRules()); }

std::string FolderPart(const std::string& path, const PathRules& rules) {
    const Delimiter last = FindLastDelimiter(path, rules);
    if (last.index == std::string::npos) return {};
    // A colon always stays ("C:"); a separator stays when it stands first or right after
    // another delimiter, as in the roots "C:\" and "/".
    const bool keep = path[last.index] == ':' || last.index == 0 || last.afterDelimiter;
    return path.substr(0, keep ? last.index + 1 : last.index);
}

std::string FolderPart(const std::string& path) { return FolderPart(path, SystemRules()); }

bool SaveStringToFile(const std::string& FileName, const ByteString& Data) {
    if (Data.empty()) return false;
    try {
        const std::string folder = FolderPart(FileName);
        if (!folder.empty() && !platform::DirectoryExists(folder)) platform::ForceDirectories(folder);
        platform::SetNormalAttributes(FileName);
        File file = File::Open(FileName, OpenMode::CreateTruncate);
        file.Write(Data.data(), Data.size());
        file.Close();
        return true;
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
