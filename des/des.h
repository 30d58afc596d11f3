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
#include <string>
#include <vector>

namespace vexo::des {

// A fixed-length array of bits, one byte (0 or 1) per bit.
template <std::size_t N>
using BitArray = std::array<std::uint8_t, N>;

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
// read by the TDes that owns it.
class TSubKey {
public:
    explicit TSubKey(std::u16string keyText);
    ~TSubKey();
    TSubKey(const TSubKey&) = delete;
    TSubKey& operator=(const TSubKey&) = delete;

private:
    friend struct TDesSteps;         // the rounds read RoundKeys (des_steps.h)
    friend struct TSubKeyInspector;  // tests

    std::u16string KeyText;                    // the key text as given
    std::u16string PaddedKeyText;              // KeyText cut or completed to eight units with "?"
    BitArray<64> KeyBits{};                    // eight bits from the low byte of each padded unit
    BitArray<28> C{};                          // left half after PC-1; after construction: round 16
    BitArray<28> D{};                          // right half after PC-1; after construction: round 16
    std::array<BitArray<48>, 16> RoundKeys{};  // K1..K16 in this order
    BitArray<48> RoundKeyBuffer{};             // PC-2 output of the round being built (last: K16)
};

// One DES transform under the round keys of its own TSubKey. Serves any number of
// EncryptBlock/DecryptBlock calls in any mix; a result depends only on the key text, the text
// and the count, never on earlier calls. One object serves one call at a time.
class TDes {
public:
    explicit TDes(std::u16string keyText);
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

private:
    friend struct TDesSteps;        // the steps of a block, and the kernels that run them (des_steps.h)
    friend struct TDesInspector;    // tests
    friend struct TDesKernelProbe;  // tests of the kernels

    std::unique_ptr<TSubKey> SubKey;     // owned; read-only after construction
    BitArray<64> InputBits{};            // the block read from InputText
    std::u16string InputText;            // the block text of the current call
    std::u16string OutputText;           // the block text the current call produces
    BitArray<64> PermutedBits{};         // IP output; after round 16: R16 followed by L16
    BitArray<64> OutputBits{};           // IP^-1 output: the result block
    BitArray<32> L{};                    // left half
    BitArray<32> R{};                    // right half
    BitArray<32> PreviousL{};            // left half of the previous round
    BitArray<48> ExpandedBits{};         // E(R), then E(R) xor the round key
    BitArray<32> SBoxBits{};             // the eight 4-bit S-box outputs, box 1 first
    std::vector<std::uint8_t> RoundKey;  // copy of the current round's key (48 elements)
    std::u16string KeyText;              // the key text as given
    std::int32_t UnitCount = 0;          // units of InputText that TextToBits reads
};

}  // namespace vexo::des
