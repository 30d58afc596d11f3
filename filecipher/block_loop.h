// The block loop: the encrypted file layout applied to bytes as they come, one implementation
// for the file job (its windows and its slices), streams and the calls on bytes in memory.
//
// Encrypted file layout, for n bytes with k = n div 8 whole blocks:
//
//   | offset       | length        | content                                              |
//   |--------------|---------------|------------------------------------------------------|
//   | 8j, j < k    | 8             | bytes 8j..8j+7 as one DES block (ECB), the byte at   |
//   |              |               | the lower offset the more significant                |
//   | 8k           | n - 8k (0..7) | bytes 8k..n-1, unchanged                             |
//
// No header, trailer, length, checksum, IV or fill: the result has exactly n bytes, and fewer
// than 8 bytes are the same in both forms.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vexo::des {
class TDes;
}

namespace vexo::filecipher {

// What a run does to its blocks. The values are the job's Mode byte: 1 encrypts, 0 decrypts.
enum class CipherMode : std::uint8_t { Decrypt = 0, Encrypt = 1 };

// The key text of key bytes: those before the first zero byte (a key travels as a
// zero-terminated string), widened with the calling thread's ANSI code page.
std::u16string KeyTextOf(std::string_view key);

// Enciphers (Encrypt) or deciphers the whole of `source` into a new string with the layout
// above. Raises std::bad_alloc.
std::string CipherBytes(std::string_view source, const std::u16string& keyText, CipherMode mode);
// The same over the `size` bytes at `bytes`, in place: each block is written back over the
// bytes it came from. Allocates only the loop's cipher state. Raises std::bad_alloc.
void CipherSpan(std::uint8_t* bytes, std::size_t size, const std::u16string& keyText, CipherMode mode);

// The block loop fed in pieces of any length: whole blocks come out as they complete, the last
// 0 to 7 bytes are held back until Finish copies them unchanged. The pieces of one run together
// give exactly CipherBytes of their concatenation, however they were cut.
class BlockLoop;
class BlockStream {
public:
    // Raises std::bad_alloc.
    BlockStream(const std::u16string& keyText, CipherMode mode);
    ~BlockStream();
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    // The bytes that Update of `size` more bytes writes: the whole blocks they complete. `size`
    // must leave room for the held bytes (size <= SIZE_MAX - FinishSize()), or the sum wraps;
    // callers check it where sizes come in.
    std::size_t UpdateSize(std::size_t size) const { return (Held + size) / 8 * 8; }
    // Takes `size` bytes at `in` and writes UpdateSize(size) bytes at `out`, which must not
    // overlap `in`, or be `in` itself while nothing is held (FinishSize() 0): then each block is
    // written back over the bytes it came from. Answers the bytes written. Raises std::bad_alloc.
    std::size_t Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
    // The bytes held back, which Finish writes.
    std::size_t FinishSize() const { return Held; }
    // Writes the held bytes at `out` unchanged and starts a new run. Answers the bytes written.
    std::size_t Finish(std::uint8_t* out);

private:
    // Runs the loop over `size` bytes (whole blocks) at `in` into `out`.
    void Blocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out);

    std::unique_ptr<BlockLoop> Loop;
    std::array<std::uint8_t, 8> Pending{};  // the first Held bytes of the next block
    std::size_t Held = 0;
};

// --- the loop's sources and sinks ------------------------------------------------------------
//
// A source answers Remaining(), Read(buffer, count) and TakeBlocks(at, most); a sink takes the
// output in order through Write(bytes, count), or Room(count): the place of the next `count`
// bytes, counted as written (the caller fills it before it calls the sink again), or null when
// the sink has no place of that size. Each is a type of its own, so that the loop's calls are
// direct calls.

// A block of up to eight bytes taken from a source by ReadChunk.
using Chunk = std::array<std::uint8_t, 8>;

// A caller's bytes read in order, in place; they must outlive it.
class MemoryStream {
public:
    explicit MemoryStream(std::string_view bytes) : Bytes(bytes) {}
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::int64_t Size() const { return static_cast<std::int64_t>(Bytes.size()); }
    // Bytes left to read.
    std::int64_t Remaining() const { return Size() - Position; }
    std::size_t Read(std::uint8_t* buffer, std::size_t count) {
        const std::size_t n = std::min(count, static_cast<std::size_t>(Remaining()));
        std::memcpy(buffer, Bytes.data() + Position, n);
        Position += static_cast<std::int64_t>(n);
        return n;
    }
    // Whole blocks read in place: up to `most` bytes (rounded down to whole blocks) of those left,
    // at `at`. Answers their count, 0 when fewer than 8 bytes are left.
    std::size_t TakeBlocks(const std::uint8_t*& at, std::size_t most) {
        const std::size_t n = std::min(most, static_cast<std::size_t>(Remaining())) / 8 * 8;
        at = reinterpret_cast<const std::uint8_t*>(Bytes.data()) + Position;
        Position += static_cast<std::int64_t>(n);
        return n;
    }

private:
    std::string_view Bytes;
    std::int64_t Position = 0;
};

// A file read in windows of `capacity` bytes from `offset` on, to its end (not to the size it
// reported), with the reads of MemoryStream: the source of a file job, which thus needs a window
// of memory whatever the file's size. Positional reads (File::ReadAt), so that other threads
// may read the same file elsewhere meanwhile. Remaining() answers at least 8 while 8 more bytes
// are to be had; `onWindow(offset)` runs before each window is read (progress, cancel). A read
// that fails raises SourceReadFailed. `end`, when the caller knows where the file ends (the size
// it had), spares the read that would only see the end there (File::ReadAt).
class FileWindow {
public:
    FileWindow(platform::File& file, std::uint64_t offset, std::size_t capacity,
               std::function<void(std::uint64_t offset)> onWindow = {}, std::uint64_t end = UnknownEnd);
    static constexpr std::uint64_t UnknownEnd = ~std::uint64_t{0};
    std::int64_t Remaining() {
        return End - Begin >= sizeof(Chunk) || AtEnd ? static_cast<std::int64_t>(End - Begin) : Refill();
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t count) {
        const std::size_t n = std::min(count, End - Begin);
        std::memcpy(buffer, Buffer.get() + Begin, n);
        Begin += n;
        return n;
    }
    // Whole blocks read in place from the window, as MemoryStream::TakeBlocks; the window is
    // refilled first when fewer than 8 bytes are left in it. The bytes stay until the next call.
    std::size_t TakeBlocks(const std::uint8_t*& at, std::size_t most) {
        if (End - Begin < sizeof(Chunk) && !AtEnd) Refill();
        const std::size_t n = std::min(most, End - Begin) / 8 * 8;
        at = Buffer.get() + Begin;
        Begin += n;
        return n;
    }
    // The offset after the last byte read from the file.
    std::uint64_t FileEnd() const { return Offset; }
    // The offset of the next byte to read.
    std::uint64_t Next() const { return Offset - (End - Begin); }

private:
    std::int64_t Refill();

    platform::File& Source;
    std::uint64_t Offset;  // of the byte after the buffered ones
    std::size_t Capacity;
    std::unique_ptr<std::uint8_t[]> Buffer;
    std::size_t Begin = 0, End = 0;  // the bytes not yet read
    bool AtEnd = false;
    std::function<void(std::uint64_t)> OnWindow;
    std::uint64_t KnownEnd;
};

// A read of a job's source that failed: raised as the read raised it, marked so that the job's
// report can tell it from a failure of the result.
class SourceReadFailed : public platform::PlatformError {
public:
    explicit SourceReadFailed(const platform::PlatformError& e) : PlatformError(e) {}
};

// File::ReadAt of a job's source (with `end` where it is known to end, FileWindow), its failure
// raised as SourceReadFailed.
std::size_t ReadSource(platform::File& source, void* buffer, std::size_t count, std::uint64_t offset,
                       std::uint64_t end = FileWindow::UnknownEnd);

// The output of a file job: blocks collect in a buffer and reach the file in large writes at
// their own offsets, in file order. A short write raises, as a direct write would.
class BufferedFileSink {
public:
    // At most 1 MiB; less for less output, so that a small file's job maps no memory of its own.
    BufferedFileSink(platform::File& file, std::uint64_t offset, std::uint64_t expected);
    void Write(const std::uint8_t* bytes, std::size_t count) {
        if (Used + count > Capacity) {
            Flush();
            if (count > Capacity) {
                Output.WriteAt(bytes, count, Offset);
                Offset += count;
                return;
            }
        }
        std::memcpy(Buffer.get() + Used, bytes, count);
        Used += count;
    }
    std::uint8_t* Room(std::size_t count) {
        if (Used + count > Capacity) {
            Flush();
            if (count > Capacity) return nullptr;
        }
        std::uint8_t* const at = Buffer.get() + Used;
        Used += count;
        return at;
    }
    void Flush();

private:
    platform::File& Output;
    std::uint64_t Offset;  // where the buffered bytes go
    std::size_t Capacity;
    std::unique_ptr<std::uint8_t[]> Buffer;  // the first Used bytes wait for the file
    std::size_t Used = 0;
};

// The output written back over the bytes it came from, which the loop has read by then.
class SpanSink {
public:
    explicit SpanSink(std::uint8_t* bytes) : At(bytes) {}
    void Write(const std::uint8_t* bytes, std::size_t count) {
        std::memcpy(At, bytes, count);
        At += count;
    }
    std::uint8_t* Room(std::size_t count) {
        std::uint8_t* const at = At;
        At += count;
        return at;
    }

private:
    std::uint8_t* At;
};

// The whole output in one string.
class StringSink {
public:
    explicit StringSink(std::size_t expected) { Bytes.reserve(expected); }
    void Write(const std::uint8_t* bytes, std::size_t count) {
        Bytes.append(reinterpret_cast<const char*>(bytes), count);
    }
    std::uint8_t* Room(std::size_t count) {
        Bytes.resize(Bytes.size() + count);
        return reinterpret_cast<std::uint8_t*>(Bytes.data() + Bytes.size() - count);
    }
    std::string Bytes;
};

// --- the loop --------------------------------------------------------------------------------

// The block transforms of one run and the loop over them: consecutive blocks go to the
// transforms in turn, and each group of them runs at once (des::TDes::EncryptBlocks), the
// results reaching the sink in order. While a run goes the object is only read, so that threads'
// objects need no cache lines of their own.
class BlockLoop {
public:
    // Transforms for a run of `blocks` whole blocks: as many as the processor runs at once
    // (des::TDes::BlocksAtOnce), fewer for a run of few blocks; UINT64_MAX for a stream of any
    // length. Raises std::bad_alloc.
    BlockLoop(const std::u16string& keyText, CipherMode mode, std::uint64_t blocks);
    ~BlockLoop();
    BlockLoop(const BlockLoop&) = delete;
    BlockLoop& operator=(const BlockLoop&) = delete;

    // Runs over all of `source` into `sink`. False, and false from then on, when a block text
    // could not be built (Ready cleared): the run stops after the blocks before it, and nothing
    // is written for that block. What the source and the sink raise passes out.
    bool Run(MemoryStream& source, SpanSink& sink);
    bool Run(MemoryStream& source, StringSink& sink);
    bool Run(FileWindow& source, BufferedFileSink& sink);

private:
    template <class Source, class Sink>
    bool RunBlocks(Source& source, Sink& destination);
    // -1: nothing left; 0: a tail of 1..7 bytes; otherwise 8, a full chunk. Count := bytes read.
    template <class Source>
    static std::int32_t ReadChunk(Source& Stream, Chunk& Buffer, std::int32_t& Count);
    // Text := Count/2 units, unit i = byte 2i * 256 + byte 2i+1. Clears Ready on failure.
    void BytesToText(const std::uint8_t* Bytes, std::int32_t Count, std::u16string& Text);
    // Unit j -> byte 2j (high), byte 2j+1 (low).
    static Chunk TextToBytes(const std::u16string& Text);
    // The blocks in texts, first to last, through the transforms in turn (a group of them at
    // once), their results' bytes into `out`.
    void CipherTexts(std::span<const std::u16string> texts, std::span<std::u16string> results, std::uint8_t* out);

    CipherMode Mode;
    bool Ready = true;
    std::vector<std::unique_ptr<des::TDes>> Des;
};

}  // namespace vexo::filecipher
