#include "filecipher/file_des.h"

#include <bit>
#include <cstdio>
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
class BufferedFileSink {
public:
    explicit BufferedFileSink(File& file)
        : file_(file), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kCapacity)) {}
    void Write(const std::uint8_t* bytes, std::size_t count) {
        if (used_ + count > kCapacity) {
            Flush();
            if (count > kCapacity) return file_.Write(bytes, count);
        }
        // Nearly every write is one block: a copy of fixed length is a single move.
        if (count == sizeof(Chunk))
            std::memcpy(buffer_.get() + used_, bytes, sizeof(Chunk));
        else
            std::memcpy(buffer_.get() + used_, bytes, count);
        used_ += count;
    }
    void Flush() {
        if (used_ != 0) file_.Write(buffer_.get(), used_);
        used_ = 0;
    }

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    File& file_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // the first used_ bytes wait for the file
    std::size_t used_ = 0;
};

// Output of CipherBytes: the whole result in one string.
class StringSink {
public:
    explicit StringSink(std::size_t expected) { out.reserve(expected); }
    void Write(const std::uint8_t* bytes, std::size_t count) {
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
    // allocation, with std::bad_alloc.
    ByteString copy;
    platform::ResizeForFile(copy, size);
    std::size_t got = 0;
    while (got < copy.size()) {
        const std::size_t n = file.Read(copy.data() + got, copy.size() - got);
        if (n == 0) break;  // the file became shorter meanwhile
        got += n;
    }
    copy.resize(got);
    data_ = std::move(copy);
    view_ = data_;
    position_ = 0;
}

// --- TFileDES --------------------------------------------------------------------------------

TFileDES::TFileDES(std::u16string sourcePath, std::u16string destPath, std::u16string keyText, std::uint8_t mode,
                   DestinationAccess access, OutputSync sync)
    : SourcePath(std::move(sourcePath)), DestPath(std::move(destPath)), Mode(mode), Access(access), Sync(sync) {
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
        // the source is read: refuse it while nothing has changed. An existing destination is
        // deleted only when both identities are known and differ; one that cannot be told
        // apart from the source (its identity unreadable) is refused as well.
        if (dest == source) return false;
        const auto sourceId = platform::GetFileId(source);
        const auto destId = platform::GetFileId(dest);
        if (sourceId && destId && *sourceId == *destId) return false;
        if (platform::FileExists(dest)) {
            if (!sourceId || !destId) return false;
            platform::DeleteFile(dest);
        }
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

// --- the block loop --------------------------------------------------------------------------

inline std::int32_t TFileDES::ReadChunk(MemoryStream& Stream, Chunk& Buffer, std::int32_t& Count) {
    const std::int64_t remaining = Stream.Size() - Stream.Position();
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
        for (std::size_t i = 0; i < units; ++i)
            Text[i] = static_cast<char16_t>(Bytes[2 * i] << 8 | Bytes[2 * i + 1]);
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

template <class Sink>
void TFileDES::RunBlocks(MemoryStream& source, Sink& destination, std::uint8_t mode) {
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
    if (Sync == OutputSync::ToDisk) dest.FlushToDisk();
    dest.Close();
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
                OutputSync sync, std::uint8_t mode) {
    const std::string source = Source ? Source : "";
    const std::string output = OutputPath ? OutputPath : "";
    if (source == output) return false;
    TFileDES job(platform::AnsiToUtf16(source), platform::AnsiToUtf16(output), platform::AnsiToUtf16(Key ? Key : ""),
                 mode, access, sync);
    return mode == job.EncryptMode ? job.Encrypt() : job.Decrypt();
}

}  // namespace

bool EncryptFileTo(const char* Source, const char* OutputPath, const char* Key, DestinationAccess access,
                   OutputSync sync) {
    return RunFileJob(Source, OutputPath, Key, access, sync, 1);
}

bool DecryptFileTo(const char* Source, const char* OutputPath, const char* Key, DestinationAccess access,
                   OutputSync sync) {
    return RunFileJob(Source, OutputPath, Key, access, sync, 0);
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

std::string Stamp(const platform::LocalTime& t) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return digits;
}

std::string TemporaryName(const std::string& path, const platform::LocalTime& when) {
    const std::size_t last = LastDelimiter(path);
    const std::size_t cut = last == std::string::npos ? 0 : last + 1;
    return path.substr(0, cut) + "tmp_" + Stamp(when) + "_" + path.substr(cut);
}

bool SaveStringToFile(const std::string& FileName, const ByteString& Data) {
    if (Data.empty()) return false;
    // The new content is written beside the file, flushed, and then takes the file's place in one
    // atomic step: a failure on the way leaves the file as it was (or absent), never emptied or
    // half written, and removes what it wrote.
    std::string temporary;
    try {
        const std::string folder = FolderPart(FileName);
        if (!folder.empty() && !platform::DirectoryExists(folder)) platform::ForceDirectories(folder);
        platform::SetNormalAttributes(FileName);
        temporary = TemporaryName(FileName, platform::Now());
        File file = File::Open(temporary, OpenMode::CreateTruncate);
        file.Write(Data.data(), Data.size());
        file.FlushToDisk();
        file.Close();
        // An existing file keeps its permissions; a new one is made owner-only.
        const bool permissions = platform::CopyPermissions(FileName, temporary) || !platform::FileExists(FileName);
        if (permissions && platform::ReplaceFile(temporary, FileName)) return true;
    } catch (...) {
    }
    if (!temporary.empty() && platform::FileExists(temporary)) platform::DeleteFile(temporary);
    return false;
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
