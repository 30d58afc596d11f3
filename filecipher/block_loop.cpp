#include "filecipher/block_loop.h"

#include <bit>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "des/des.h"

namespace vexo::filecipher {

std::u16string KeyTextOf(std::string_view key) {
    return platform::AnsiToUtf16(std::string(key.substr(0, key.find('\0'))));
}

// --- sources and sinks -----------------------------------------------------------------------

FileWindow::FileWindow(platform::File& file, std::uint64_t offset, std::size_t capacity,
                       std::function<void(std::uint64_t)> onWindow, std::uint64_t end)
    : Source(file),
      Offset(offset),
      Capacity(capacity),
      Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      OnWindow(std::move(onWindow)),
      KnownEnd(end) {}

std::int64_t FileWindow::Refill() {
    // The 0 to 7 bytes left move to the front; the window fills up behind them.
    const std::size_t left = End - Begin;
    std::memmove(Buffer.get(), Buffer.get() + Begin, left);
    Begin = 0;
    End = left;
    if (OnWindow) OnWindow(Offset - left);
    while (!AtEnd && End < Capacity) {
        // ReadAt reads until it has all it was asked for or meets the end.
        const std::size_t asked = Capacity - End;
        const std::size_t n = ReadSource(Source, Buffer.get() + End, asked, Offset, KnownEnd);
        if (n < asked) AtEnd = true;
        End += n;
        Offset += n;
    }
    return static_cast<std::int64_t>(End);
}

std::size_t ReadSource(platform::File& source, void* buffer, std::size_t count, std::uint64_t offset,
                       std::uint64_t end) {
    try {
        return end == FileWindow::UnknownEnd ? source.ReadAt(buffer, count, offset)
                                             : source.ReadAt(buffer, count, offset, end);
    } catch (const platform::PlatformError& e) {
        throw SourceReadFailed(e);
    }
}

namespace {

constexpr std::size_t kSinkCapacity = std::size_t{1} << 20;

}  // namespace

BufferedFileSink::BufferedFileSink(platform::File& file, std::uint64_t offset, std::uint64_t expected)
    : Output(file),
      Offset(offset),
      Capacity(static_cast<std::size_t>(
          std::min<std::uint64_t>(kSinkCapacity, std::max<std::uint64_t>(expected, sizeof(Chunk))))),
      Buffer(std::make_unique_for_overwrite<std::uint8_t[]>(Capacity)) {}

void BufferedFileSink::Flush() {
    if (Used != 0) Output.WriteAt(Buffer.get(), Used, Offset);
    Offset += Used;
    Used = 0;
}

// --- the loop --------------------------------------------------------------------------------

namespace {

// Whole blocks each transform of a run should have before a run takes as many as run at once:
// the transforms of a group share one key schedule (des::SameKey), so another costs little
// more than its fields, running blocks at once saves about half of each block's time, and a
// group smaller than the kernel's runs its blocks one at a time.
constexpr std::uint64_t kBlocksPerTransform = 2;

// Eight bytes as four units, unit i = byte 2i * 256 + byte 2i+1, and back: in memory, on a
// little-endian processor, both are a swap of the two bytes of every 16-bit lane.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr std::uint64_t SwapLaneBytes(std::uint64_t v) {
    return (v >> 8 & 0x00FF00FF00FF00FFu) | (v & 0x00FF00FF00FF00FFu) << 8;
}
static_assert(SwapLaneBytes(0x0123456789ABCDEFu) == 0x23016745AB89EFCDu);

}  // namespace

BlockLoop::BlockLoop(const std::u16string& keyText, CipherMode mode, std::uint64_t blocks) : Mode(mode) {
    const std::size_t lanes = des::TDes::BlocksAtOnce();
    const std::size_t n = blocks / lanes >= kBlocksPerTransform ? lanes : 1;
    Des.reserve(n);
    Des.push_back(std::make_unique<des::TDes>(keyText));
    for (std::size_t i = 1; i < n; ++i) Des.push_back(std::make_unique<des::TDes>(*Des.front(), des::SameKey{}));
}

BlockLoop::~BlockLoop() = default;

template <class Source>
inline std::int32_t BlockLoop::ReadChunk(Source& Stream, Chunk& Buffer, std::int32_t& Count) {
    const std::int64_t remaining = Stream.Remaining();
    if (remaining <= 0) return -1;
    if (remaining < 8) {
        Count = static_cast<std::int32_t>(Stream.Read(Buffer.data(), static_cast<std::size_t>(remaining)));
        return 0;
    }
    Count = static_cast<std::int32_t>(Stream.Read(Buffer.data(), 8));
    return Count;
}

inline void BlockLoop::BytesToText(const std::uint8_t* Bytes, std::int32_t Count, std::u16string& Text) {
    if (Count == 8 && Text.size() == 4) {  // a whole block into the text of the block before
        if constexpr (kLittleEndian) {
            std::uint64_t v;
            std::memcpy(&v, Bytes, sizeof v);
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

inline Chunk BlockLoop::TextToBytes(const std::u16string& Text) {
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

namespace {

// Blocks the loop takes from its source at once: one call of the transforms for all of them, and
// one write of their results.
constexpr std::size_t kBatchBlocks = 16 * des::TDes::MaxBlocksAtOnce;

}  // namespace

void BlockLoop::CipherTexts(std::span<const std::u16string> texts, std::span<std::u16string> results,
                            std::uint8_t* out) {
    std::array<des::TDes*, des::TDes::MaxBlocksAtOnce> group{};
    std::size_t done = 0;
    while (done < texts.size()) {
        // Whole turns of all the transforms, then the last few blocks on as many of them.
        const std::size_t lanes = std::min({Des.size(), group.size(), texts.size() - done});
        const std::size_t n = (texts.size() - done) / lanes * lanes;
        for (std::size_t i = 0; i < lanes; ++i) group[i] = Des[i].get();
        const std::span<des::TDes* const> des(group.data(), lanes);
        if (n == 1)  // one block alone: the call of one block, without a group's setup
            results[done] = Mode == CipherMode::Encrypt ? group[0]->EncryptBlock(texts[done], 4)
                                                        : group[0]->DecryptBlock(texts[done], 4);
        else if (Mode == CipherMode::Encrypt)
            des::TDes::EncryptBlocks(des, texts.subspan(done, n), 4, results.subspan(done, n));
        else
            des::TDes::DecryptBlocks(des, texts.subspan(done, n), 4, results.subspan(done, n));
        done += n;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Chunk bytes = TextToBytes(results[i]);
        std::memcpy(out + 8 * i, bytes.data(), sizeof bytes);
    }
}

template <class Source, class Sink>
bool BlockLoop::RunBlocks(Source& source, Sink& destination) {
    if (!Ready) return false;
    // Whole blocks as they lie in the source's memory, a batch at a time; the source's last 1 to 7
    // bytes then go out unchanged.
    std::array<std::u16string, kBatchBlocks> texts, results;
    alignas(16) std::array<std::uint8_t, 8 * kBatchBlocks> out;
    const std::size_t batch = kBatchBlocks / std::min(Des.size(), des::TDes::MaxBlocksAtOnce) *
                              std::min(Des.size(), des::TDes::MaxBlocksAtOnce);
    for (;;) {
        const std::uint8_t* at = nullptr;
        const std::size_t bytes = source.TakeBlocks(at, 8 * batch);
        if (bytes == 0) break;
        std::size_t blocks = 0;
        while (blocks < bytes / 8) {
            BytesToText(at + 8 * blocks, 8, texts[blocks]);
            if (!Ready) break;  // nothing is written for a block whose text could not be built
            ++blocks;
        }
        if (blocks != 0) {
            // The results straight into the sink's memory where it has room for them.
            std::uint8_t* const room = destination.Room(8 * blocks);
            CipherTexts({texts.data(), blocks}, {results.data(), blocks}, room != nullptr ? room : out.data());
            if (room == nullptr) destination.Write(out.data(), 8 * blocks);
        }
        if (!Ready) return false;
    }
    Chunk buffer{};
    std::int32_t count = 0;
    if (ReadChunk(source, buffer, count) == 0) destination.Write(buffer.data(), static_cast<std::size_t>(count));
    return true;
}

bool BlockLoop::Run(MemoryStream& source, SpanSink& sink) { return RunBlocks(source, sink); }
bool BlockLoop::Run(MemoryStream& source, StringSink& sink) { return RunBlocks(source, sink); }
bool BlockLoop::Run(FileWindow& source, BufferedFileSink& sink) { return RunBlocks(source, sink); }

// --- bytes in memory -------------------------------------------------------------------------

std::string CipherBytes(std::string_view source, const std::u16string& keyText, CipherMode mode) {
    MemoryStream memory(source);
    StringSink sink(source.size());
    BlockLoop loop(keyText, mode, source.size() / 8);
    if (!loop.Run(memory, sink)) throw std::bad_alloc();
    return std::move(sink.Bytes);
}

void CipherSpan(std::uint8_t* bytes, std::size_t size, const std::u16string& keyText, CipherMode mode) {
    if (size == 0) return;
    MemoryStream memory(std::string_view(reinterpret_cast<const char*>(bytes), size));
    SpanSink sink(bytes);
    BlockLoop loop(keyText, mode, size / 8);
    if (!loop.Run(memory, sink)) throw std::bad_alloc();
}

// --- BlockStream -----------------------------------------------------------------------------

BlockStream::BlockStream(const std::u16string& keyText, CipherMode mode)
    : Loop(std::make_unique<BlockLoop>(keyText, mode, std::numeric_limits<std::uint64_t>::max())) {}

BlockStream::~BlockStream() { platform::SecureZero(Pending.data(), Pending.size()); }

void BlockStream::Blocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    MemoryStream memory(std::string_view(reinterpret_cast<const char*>(in), size));
    SpanSink sink(out);
    if (!Loop->Run(memory, sink)) throw std::bad_alloc();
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
    platform::SecureZero(Pending.data(), Pending.size());
    Held = 0;
    return n;
}

}  // namespace vexo::filecipher
