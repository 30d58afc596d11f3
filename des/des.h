// The block cipher: DES as published in FIPS 46-3, one 64-bit block at a time.
//
// DES is broken and must not be used to protect anything new; it is here to read and write
// the existing encrypted file layout and configuration strings. Nor is this implementation
// hardened: its S-box step looks up tables at indices made of secret (key-dependent) bits, so
// cache-timing attacks on it are possible in principle.
//
// A block travels as a BlockText of four UTF-16 units: unit 1 holds bits 1 to 16 of the block,
// most significant bit first, unit 2 bits 17 to 32, and so on. Inside, every step works on
// BitArrays of one byte per bit (each element 0 or 1, element 0 holding bit 1 of the
// standard's numbering), kept in fields of the object: every step of a round writes its
// field, and RoundKey is refilled every round. The steps themselves, and the kernels that run
// them for each instruction set, are private to des/ (des_steps.h).
//
//   | class    | role                                     | block | key                   |
//   |----------|------------------------------------------|-------|-----------------------|
//   | TSubKey  | K1..K16 from a key text                  |   -   | 8 units, low bytes    |
//   | TDes     | EncryptBlock / DecryptBlock of one block | 64 b  | any key text          |
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace vexo::des {

// A fixed-length array of bits, one byte (0 or 1) per bit.
template <std::size_t N>
using BitArray = std::array<std::uint8_t, N>;

// The bytes that a processor core takes into its cache at once. Objects that threads write are
// aligned to it and fill whole lines (alignas makes their size a multiple), so that no two
// threads write into one line: a line written by two cores moves between them on every write.
inline constexpr std::size_t CacheLine = 64;

// An allocator whose blocks start on a cache line and fill whole lines, for the storage that a
// container of a thread's own object keeps outside it.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        const std::size_t lines = (n * sizeof(T) + CacheLine - 1) / CacheLine;
        return static_cast<T*>(::operator new (lines* CacheLine, std::align_val_t{CacheLine}));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t{CacheLine}); }
    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) noexcept { return true; }
};

using KeyText = std::u16string;
using BlockText = std::u16string;

// Returns Text cut to its first Width units, or completed with whole copies of Fill (at the end
// when PadRight is true, in front otherwise) until it is at least Width units long. An empty
// Fill counts as " ". Because whole fills are added, a fill longer than one unit can leave the
// result longer than Width. A Width of zero or less gives the empty text.
std::u16string PadText(const std::u16string& Text, const std::u16string& Fill, std::int32_t Width, bool PadRight);

// The key schedule of FIPS 46-3. Every key text is valid, the empty one included: it is cut or
// completed with "?" to eight units, and the low byte of each unit, in order, is one byte of the
// 64-bit key (high bytes ignored; the least significant bit of each byte is the parity bit,
// which PC-1 leaves out). All work happens in the constructor; afterwards the object is only
// read, by the TDes objects that hold it.
class TSubKey {
public:
    explicit TSubKey(std::u16string keyText);
    ~TSubKey();
    TSubKey(const TSubKey&) = delete;
    TSubKey& operator=(const TSubKey&) = delete;

private:
    friend struct TDesSteps;         // the rounds read RoundKeys (des_steps.h)
    friend struct TSubKeyInspector;  // tests

    std::u16string KeyText;                                // the key text as given
    std::u16string PaddedKeyText;                          // KeyText cut or completed to eight units with "?"
    BitArray<64> KeyBits{};                                // eight bits from the low byte of each padded unit
    BitArray<28> C{};                                      // left half after PC-1; after construction: round 16
    BitArray<28> D{};                                      // right half after PC-1; after construction: round 16
    alignas(16) std::array<BitArray<48>, 16> RoundKeys{};  // K1..K16 in this order
    BitArray<48> RoundKeyBuffer{};                         // PC-2 output of the round being built (last: K16)
};

// One DES transform under the round keys of its TSubKey. Serves any number of
// EncryptBlock/DecryptBlock calls in any mix; a result depends only on the key text, the text
// and the count, never on earlier calls. One object serves one call at a time.
//
// Each bit-array field starts on 16 bytes, so that the vector kernels' 16-byte pieces of it
// never straddle two cache lines (a store and a load of a piece that does are slow, and the
// load does not take the stored bytes straight from the store). The object fills whole cache
// lines of its own; so does RoundKey's storage, which the constructor gives its 48 elements.
// The tag of TDes's constructor that shares another object's key schedule.
struct SameKey {
    explicit SameKey() = default;
};

class alignas(CacheLine) TDes {
public:
    explicit TDes(std::u16string keyText);
    // A transform under the key schedule of `keyed`, which the two share: the same answers as
    // TDes(keyed's key text) without making the schedule again. Every other field is its own.
    // For a group of objects of one job (EncryptBlocks), where a schedule of its own costs an
    // object about as much as five blocks.
    TDes(const TDes& keyed, SameKey);
    ~TDes();
    TDes(const TDes&) = delete;
    TDes& operator=(const TDes&) = delete;

    // Returns the DES encryption (K1..K16) of the block whose first Count units are read from
    // Text; units not read count as zero. Count must exceed neither Text's length nor 4 (a
    // larger count reads only what is there); zero or less reads nothing. The result always
    // has four units of any 16-bit value.
    std::u16string EncryptBlock(const std::u16string& Text, std::int32_t Count);
    // The same with K16..K1: the DES decryption.
    std::u16string DecryptBlock(const std::u16string& Text, std::int32_t Count);

    // EncryptBlock(Texts[i], Count) on Group[i] for every i, each answer into Results[i]: the
    // same answers, and the same fields in every object afterwards, as those calls one after the
    // other. The objects must be distinct. Texts and Results have one length, Group's or a
    // multiple of it: then the group takes the texts in turns, text i going to Group[i mod
    // Group.size()], as calls in the order of the texts would (one call for a run of many
    // blocks). Up to BlocksAtOnce() objects run their steps interleaved, one step of each in
    // turn, so that the processor works on their independent blocks at once.
    static void EncryptBlocks(std::span<TDes* const> Group, std::span<const std::u16string> Texts, std::int32_t Count,
                              std::span<std::u16string> Results);
    // The same with DecryptBlock.
    static void DecryptBlocks(std::span<TDes* const> Group, std::span<const std::u16string> Texts, std::int32_t Count,
                              std::span<std::u16string> Results);
    // How many objects EncryptBlocks and DecryptBlocks run at once on this processor: 1 to
    // MaxBlocksAtOnce.
    static std::size_t BlocksAtOnce() noexcept;
    static constexpr std::size_t MaxBlocksAtOnce = 4;

private:
    friend struct TDesSteps;        // the steps of a block, and the kernels that run them (des_steps.h)
    friend struct TDesInspector;    // tests
    friend struct TDesKernelProbe;  // tests of the kernels

    std::shared_ptr<const TSubKey> SubKey;    // read-only after construction; shared by SameKey copies
    alignas(16) BitArray<64> InputBits{};     // the block read from InputText
    std::u16string InputText;                 // the block text of the current call
    std::u16string OutputText;                // the block text the current call produces
    alignas(16) BitArray<64> PermutedBits{};  // IP output; after round 16: R16 followed by L16
    alignas(16) BitArray<64> OutputBits{};    // IP^-1 output: the result block
    alignas(16) BitArray<32> L{};             // left half
    alignas(16) BitArray<32> R{};             // right half
    alignas(16) BitArray<32> PreviousL{};     // left half of the previous round
    alignas(16) BitArray<48> ExpandedBits{};  // E(R), then E(R) xor the round key
    alignas(16) BitArray<32> SBoxBits{};      // the eight 4-bit S-box outputs, box 1 first
    std::vector<std::uint8_t, CacheLineAllocator<std::uint8_t>> RoundKey;  // the current round's key (48)
    std::u16string KeyText;                                                // the key text as given
    std::int32_t UnitCount = 0;                                            // units of InputText that TextToBits reads
};

}  // namespace vexo::des
