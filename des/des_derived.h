// Tables derived at compile time from the printed tables of des_tables.h, for the fast kernels
// of des_kernels.h. Nothing here is typed by hand: every entry is computed from IP, IPInverse,
// E, P, SBoxTable and NibbleBits, and the static_asserts at the end check each derivation
// against its source. The bit arrays stay one byte (0 or 1) per bit throughout; these tables
// only say which byte goes where.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "des/des_tables.h"

namespace vexo::des {

// A byte shuffle (pshufb) moves bytes within 16-byte pieces, so a bit array is handled as 16-byte
// pieces: piece q of an array holds elements 16q .. 16q+15.
inline constexpr std::size_t PieceBytes = 16;
// A shuffle index with its top bit set yields a zero byte.
inline constexpr std::uint8_t ZeroLane = 0x80;

// ZeroBased<T>: the printed table T with every entry turned into an array index, for the
// portable kernel's loop out[i] = in[ZeroBased[i]].
template <std::size_t M>
constexpr std::array<std::uint8_t, M> MakeZeroBased(const std::array<std::uint8_t, M>& table) {
    std::array<std::uint8_t, M> index{};
    for (std::size_t i = 0; i < M; ++i) index[i] = static_cast<std::uint8_t>(Zero(table[i]));
    return index;
}

// The shuffle masks of a permutation table T of M entries that selects from NIn bits.
// Output piece p collects, for every input piece q, shuffle(piece q, Mask[q][p]):
//
//   Mask[q][p][i] = Zero(T[16p + i]) - 16q  if that input element lies in piece q
//                   ZeroLane                otherwise (and past the end of the table)
//
// OR-ing the shuffles of all pieces q gives out[16p + i] = in[Zero(T[16p + i])].
// Used[q][p] is false when piece q gives nothing to output piece p: that shuffle is skipped.
template <std::size_t M, std::size_t NIn>
struct PieceMasks {
    static constexpr std::size_t InPieces = NIn / PieceBytes;
    static constexpr std::size_t OutPieces = (M + PieceBytes - 1) / PieceBytes;
    alignas(16) std::array<std::array<std::array<std::uint8_t, PieceBytes>, OutPieces>, InPieces> Mask{};
    std::array<std::array<bool, OutPieces>, InPieces> Used{};
};

template <std::size_t NIn, std::size_t M>
constexpr PieceMasks<M, NIn> MakePieceMasks(const std::array<std::uint8_t, M>& table) {
    static_assert(NIn % PieceBytes == 0, "inputs are whole pieces");
    PieceMasks<M, NIn> m{};
    for (auto& piece : m.Mask)
        for (auto& out : piece) out.fill(ZeroLane);
    for (std::size_t i = 0; i < M; ++i) {
        const std::size_t from = Zero(table[i]);
        const std::size_t q = from / PieceBytes, p = i / PieceBytes;
        m.Mask[q][p][i % PieceBytes] = static_cast<std::uint8_t>(from % PieceBytes);
        m.Used[q][p] = true;
    }
    return m;
}

// A 32-element input read as a ring of two pieces. When every output piece of a permutation
// takes its elements from 16 consecutive ring positions, from Start[p] on (E does: each row
// repeats the neighbours of a 4-bit group, and 32 wraps round to 1), the piece is one window of
// the ring (palignr) and one shuffle of it:
//
//   Mask[p][i] = (Zero(T[16p + i]) - Start[p]) mod 32, ZeroLane past the end of the table.
//
// Fit is false when some piece needs a wider span; then only PieceMasks serve.
template <std::size_t M>
struct RingWindows {
    static constexpr std::size_t OutPieces = (M + PieceBytes - 1) / PieceBytes;
    bool Fit = false;
    std::array<std::size_t, OutPieces> Start{};
    alignas(16) std::array<std::array<std::uint8_t, PieceBytes>, OutPieces> Mask{};
};

template <std::size_t NIn, std::size_t M>
constexpr RingWindows<M> MakeRingWindows(const std::array<std::uint8_t, M>& table) {
    RingWindows<M> r{};
    if (NIn != 2 * PieceBytes) return r;
    for (std::size_t p = 0; p < r.OutPieces; ++p) {
        bool found = false;
        for (std::size_t start = 0; start < NIn && !found; ++start) {
            bool inside = true;
            for (std::size_t i = PieceBytes * p; i < M && i < PieceBytes * (p + 1); ++i)
                inside = inside && (Zero(table[i]) + NIn - start) % NIn < PieceBytes;
            if (!inside) continue;
            found = true;
            r.Start[p] = start;
            r.Mask[p].fill(ZeroLane);
            for (std::size_t i = PieceBytes * p; i < M && i < PieceBytes * (p + 1); ++i)
                r.Mask[p][i % PieceBytes] = static_cast<std::uint8_t>((Zero(table[i]) + NIn - start) % NIn);
        }
        if (!found) return RingWindows<M>{};
    }
    r.Fit = true;
    return r;
}

// A 64-element permutation as a network of interleaves, when it has that shape (IP and its
// inverse do: each is a transpose of the block as 8 rows of 8 bits, rows and columns reordered).
// Four in-piece shuffles, then two levels of interleaves of Width1 and Width2 bytes:
//
//   y[q] = shuffle(x[From[q]], Mask[q])                     q = 0..3
//   z0, z1 = low, high halves interleaved (Width1) of y0, y1;  z2, z3 the same of y2, y3
//   out0, out1 = low, high halves interleaved (Width2) of z0, z2;  out2, out3 of z1, z3
//
// where "low halves interleaved" takes the Width-byte units of the lower halves of a and b in
// turn, a first (punpckl), and "high" the same of the upper halves (punpckh). Output byte i of
// piece p thus comes from one fixed byte of one y[q] (UnpackSource); the permutation fits when
// every output element's source lies in the input piece From[q] of that q, and then Mask[q] puts
// it there. Fit is false when no widths and From do it.
struct UnpackPosition {
    std::size_t piece, byte;  // which y and which of its bytes
};
constexpr std::array<UnpackPosition, PieceBytes> Interleave(const std::array<UnpackPosition, PieceBytes>& a,
                                                            const std::array<UnpackPosition, PieceBytes>& b,
                                                            std::size_t width, bool high) {
    std::array<UnpackPosition, PieceBytes> out{};
    const std::size_t units = PieceBytes / width / 2, first = high ? units : 0;
    for (std::size_t k = 0; k < units; ++k)
        for (std::size_t j = 0; j < width; ++j) {
            out[2 * k * width + j] = a[(first + k) * width + j];
            out[(2 * k + 1) * width + j] = b[(first + k) * width + j];
        }
    return out;
}
constexpr std::array<std::array<UnpackPosition, PieceBytes>, 4> UnpackSource(std::size_t width1, std::size_t width2) {
    std::array<std::array<UnpackPosition, PieceBytes>, 4> y{};
    for (std::size_t q = 0; q < 4; ++q)
        for (std::size_t i = 0; i < PieceBytes; ++i) y[q][i] = {q, i};
    const std::array<std::array<UnpackPosition, PieceBytes>, 4> z = {
        Interleave(y[0], y[1], width1, false), Interleave(y[0], y[1], width1, true),
        Interleave(y[2], y[3], width1, false), Interleave(y[2], y[3], width1, true)};
    return {Interleave(z[0], z[2], width2, false), Interleave(z[0], z[2], width2, true),
            Interleave(z[1], z[3], width2, false), Interleave(z[1], z[3], width2, true)};
}
struct UnpackNet {
    bool Fit = false;
    std::size_t Width1 = 0, Width2 = 0;
    std::array<std::size_t, 4> From{};
    alignas(16) std::array<std::array<std::uint8_t, PieceBytes>, 4> Mask{};
};
template <std::size_t M>
constexpr UnpackNet MakeUnpackNet(const std::array<std::uint8_t, M>& table) {
    if constexpr (M != 64) {
        return {};
    } else {
        for (const std::size_t width1 : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{8}})
            for (const std::size_t width2 : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{8}}) {
                const auto source = UnpackSource(width1, width2);
                UnpackNet n{false, width1, width2, {}, {}};
                std::array<bool, 4> seen{}, known{};
                bool fits = true;
                for (std::size_t p = 0; p < 4 && fits; ++p)
                    for (std::size_t i = 0; i < PieceBytes && fits; ++i) {
                        const UnpackPosition at = source[p][i];
                        const std::size_t from = Zero(table[PieceBytes * p + i]), piece = from / PieceBytes;
                        if (!known[at.piece]) {
                            fits = !seen[piece];
                            known[at.piece] = seen[piece] = true;
                            n.From[at.piece] = piece;
                        }
                        fits = fits && n.From[at.piece] == piece;
                        n.Mask[at.piece][at.byte] = static_cast<std::uint8_t>(from % PieceBytes);
                    }
                if (fits) {
                    n.Fit = true;
                    return n;
                }
            }
        return {};
    }
}

// One permutation table in all its derived forms, for whichever kernel runs it.
template <std::size_t M, std::size_t NIn>
struct Selection {
    static constexpr std::size_t Size = M;    // output elements
    static constexpr std::size_t From = NIn;  // input elements
    PieceMasks<M, NIn> Masks;
    RingWindows<M> Windows;
    UnpackNet Unpack;
    std::array<std::uint8_t, M> Index;
};
template <std::size_t NIn, std::size_t M>
constexpr Selection<M, NIn> MakeSelection(const std::array<std::uint8_t, M>& table) {
    return {MakePieceMasks<NIn>(table), MakeRingWindows<NIn>(table), MakeUnpackNet(table), MakeZeroBased(table)};
}

inline constexpr auto IPSelection = MakeSelection<64>(IP);
inline constexpr auto IPInverseSelection = MakeSelection<64>(IPInverse);
inline constexpr auto ESelection = MakeSelection<32>(E);
inline constexpr auto PSelection = MakeSelection<32>(P);

// --- S-boxes ---------------------------------------------------------------------------------

// The six bit-bytes x1..x6 of a box read as one number, x1 the most significant:
// SixBitIndex = 32 x1 + 16 x2 + 8 x3 + 4 x4 + 2 x5 + x6. SBoxNibbles is SBoxTable reindexed by
// that number, each entry already the four NibbleBits bytes of the value:
//
//   SBoxNibbles[64 (b - 1) + i] = NibbleBits[SBoxTable[64 (b - 1) + 16 row + column]]
//     with row = 2 x1 + x6 = (i >> 4 & 2) | (i & 1) and column = x2..x5 = (i >> 1) & 15,
//
// so one load gives the four SBoxBits bytes of box b.
inline constexpr std::size_t SBoxCount = 8;
alignas(64) inline constexpr std::array<std::array<std::uint8_t, 4>, SBoxCount* 64> SBoxNibbles = [] {
    std::array<std::array<std::uint8_t, 4>, SBoxCount * 64> t{};
    for (std::size_t b = 0; b < SBoxCount; ++b)
        for (unsigned i = 0; i < 64; ++i) {
            const unsigned row = (i >> 4 & 2u) | (i & 1u), column = (i >> 1) & 15u;
            t[64 * b + i] = NibbleBits[SBoxTable[64 * b + 16 * row + column]];
        }
    return t;
}();

// The same entries for the vector kernels, which read a box's six bit-bytes with a movemask:
// bit k of the mask is bit-byte x(k+1), so the mask is SixBitIndex with its six bits in reverse
// order. Each entry is 16 bytes, one piece of SBoxBits: the four NibbleBits bytes of the box's
// value at elements 4 (b mod 4) .. 4 (b mod 4) + 3 of the piece that holds box b, zeros in the
// rest, so OR-ing the entries of boxes 1..4 (5..8) gives the first (second) piece of SBoxBits.
//
//   SBoxPlaced[b - 1][m][4 ((b - 1) mod 4) + j] = SBoxNibbles[64 (b - 1) + Reverse6(m)][j]
constexpr unsigned Reverse6(unsigned m) {
    unsigned r = 0;
    for (unsigned k = 0; k < 6; ++k) r |= (m >> k & 1u) << (5 - k);
    return r;
}
inline constexpr std::size_t BoxesPerPiece = PieceBytes / 4;
using PlacedEntries = std::array<std::array<std::array<std::uint8_t, PieceBytes>, 64>, SBoxCount>;
alignas(64) inline constexpr PlacedEntries SBoxPlaced = [] {
    PlacedEntries t{};
    for (std::size_t b = 0; b < SBoxCount; ++b)
        for (unsigned m = 0; m < 64; ++m)
            for (std::size_t j = 0; j < 4; ++j)
                t[b][m][4 * (b % BoxesPerPiece) + j] = SBoxNibbles[64 * b + Reverse6(m)][j];
    return t;
}();

// Where the vector kernels find each box's six bit-bytes for its movemask: box b's bytes
// 6 (b - 1) .. 6 (b - 1) + 5 of ExpandedBits, read from the 16-byte window of it that starts at
// BoxWindow[b - 1] (a piece, or for boxes 3 and 6, which straddle two pieces, a window across
// them), are shuffled by BoxGather[b - 1] to bytes 4..9, every other byte zero. The movemask of
// that is the box's mask times 16: the byte offset of its SBoxPlaced entry.
inline constexpr std::size_t BoxMaskShift = 4;
inline constexpr std::array<std::size_t, SBoxCount> BoxWindow = [] {
    std::array<std::size_t, SBoxCount> w{};
    for (std::size_t b = 0; b < SBoxCount; ++b) {
        const std::size_t first = 6 * b, last = first + 5;
        w[b] = first / PieceBytes == last / PieceBytes ? first / PieceBytes * PieceBytes : first;
    }
    return w;
}();
alignas(16) inline constexpr std::array<std::array<std::uint8_t, PieceBytes>, SBoxCount> BoxGather = [] {
    std::array<std::array<std::uint8_t, PieceBytes>, SBoxCount> t{};
    for (std::size_t b = 0; b < SBoxCount; ++b) {
        t[b].fill(ZeroLane);
        for (std::size_t k = 0; k < 6; ++k)
            t[b][BoxMaskShift + k] = static_cast<std::uint8_t>(6 * b + k - BoxWindow[b]);
    }
    return t;
}();

// The same for two boxes at once, for the rounds of the 32-bit kernel (x86::RoundsByHand): the
// twelve bit-bytes of boxes 2j - 1 and 2j (j = 1..4) lie in one 16-byte window of ExpandedBits,
// from PairWindow[j - 1] on (a piece, or a window across two), which PairGather[j - 1] shuffles
// to bytes 1..6 (box 2j - 1) and 9..14 (box 2j), every other byte zero. Of that register's
// movemask, the low byte is the first box's mask times 2 and the high byte the second's: times 8
// (an address scale), each is the byte offset of its box's SBoxPlaced entry. One shuffle and one
// movemask serve two boxes.
inline constexpr std::size_t PairCount = SBoxCount / 2;
inline constexpr std::size_t PairMaskShift = 1;  // byte 1 + k is mask bit 1 + k
inline constexpr std::array<std::size_t, PairCount> PairWindow = [] {
    std::array<std::size_t, PairCount> w{};
    for (std::size_t j = 0; j < PairCount; ++j) {
        // From the pair's first byte rounded down to 8: a piece, or the upper half of one and
        // the lower half of the next (one palignr).
        w[j] = 12 * j / 8 * 8;
    }
    return w;
}();
alignas(16) inline constexpr std::array<std::array<std::uint8_t, PieceBytes>, PairCount> PairGather = [] {
    std::array<std::array<std::uint8_t, PieceBytes>, PairCount> t{};
    for (std::size_t j = 0; j < PairCount; ++j) {
        t[j].fill(ZeroLane);
        for (std::size_t k = 0; k < 6; ++k) {
            t[j][PairMaskShift + k] = static_cast<std::uint8_t>(12 * j + k - PairWindow[j]);
            t[j][8 + PairMaskShift + k] = static_cast<std::uint8_t>(12 * j + 6 + k - PairWindow[j]);
        }
    }
    return t;
}();

// The weight of bit-byte xk (k = 1..6) in SixBitIndex, and 0 for the two bytes after them that
// the portable kernel's 8-byte read takes along: 32, 16, 8, 4, 2, 1, 0, 0.
inline constexpr std::array<std::uint8_t, 8> SixBitWeights = [] {
    std::array<std::uint8_t, 8> w{};
    for (std::size_t k = 0; k < 6; ++k) w[k] = static_cast<std::uint8_t>(1u << (5 - k));
    return w;
}();

// A 64-bit number v made of eight bytes, byte k at bits 8k..8k+7 (x1 = byte 0). Multiplying by
// SixBitGather = sum over k < 6 of 2^(61 - 9k) moves byte k's bit to bit 61 - k, so bits 56..61
// of the product are SixBitIndex. Every other product term of a 0/1 byte lands on a bit of its
// own below bit 53 (no carries reach bit 56) or at bit 64 and above (lost), bytes 6 and 7
// included, so they need no masking.
inline constexpr std::uint64_t SixBitGather = [] {
    std::uint64_t m = 0;
    for (unsigned k = 0; k < 6; ++k) m |= std::uint64_t{1} << (61 - 9 * k);
    return m;
}();
inline constexpr unsigned SixBitShift = 56;

// The same gather for eight bytes: sum over k < 8 of 2^(63 - 9k) moves byte k's bit to bit
// 63 - k, so the top byte of the product is the eight bits, byte 0 the most significant.
inline constexpr std::uint64_t EightBitGather = [] {
    std::uint64_t m = 0;
    for (unsigned k = 0; k < 8; ++k) m |= std::uint64_t{1} << (63 - 9 * k);
    return m;
}();

// --- text <-> bits ---------------------------------------------------------------------------

// ByteBits[v]: the eight bits of the byte v, most significant first, one byte per bit.
inline constexpr std::array<std::array<std::uint8_t, 8>, 256> ByteBits = [] {
    std::array<std::array<std::uint8_t, 8>, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned b = 0; b < 8; ++b) t[v][b] = static_cast<std::uint8_t>((v >> (7 - b)) & 1u);
    return t;
}();

// The four units of a block text lie in memory as eight bytes, unit u's low byte at 2u and its
// high byte at 2u + 1 (x86 is little-endian). Element 8j + b of InputBits is bit 7 - b of text
// byte j in the block's order, which is memory byte j ^ 1:
//   SpreadSource[k] = (k / 8) ^ 1 for k = 0..63, SpreadBit[k] = 2^(7 - k % 8) for one piece,
// so shuffling the eight bytes with SpreadSource and testing SpreadBit gives InputBits.
alignas(16) inline constexpr std::array<std::uint8_t, 64> SpreadSource = [] {
    std::array<std::uint8_t, 64> t{};
    for (std::size_t k = 0; k < 64; ++k) t[k] = static_cast<std::uint8_t>((k / 8) ^ 1);
    return t;
}();
alignas(16) inline constexpr std::array<std::uint8_t, PieceBytes> SpreadBit = [] {
    std::array<std::uint8_t, PieceBytes> t{};
    for (std::size_t k = 0; k < PieceBytes; ++k) t[k] = static_cast<std::uint8_t>(1u << (7 - k % 8));
    return t;
}();
// A movemask reads element 0 of a piece into bit 0, but element 0 of a unit is its most
// significant bit: reversing each 16-byte piece (Reverse[i] = 15 - i) first makes the mask of
// piece u the value of unit u.
alignas(16) inline constexpr std::array<std::uint8_t, PieceBytes> ReversePiece = [] {
    std::array<std::uint8_t, PieceBytes> t{};
    for (std::size_t i = 0; i < PieceBytes; ++i) t[i] = static_cast<std::uint8_t>(15 - i);
    return t;
}();

// --- checks of the derivations ---------------------------------------------------------------

template <std::size_t M, std::size_t NIn>
constexpr bool MasksSelectAsTable(const PieceMasks<M, NIn>& m, const std::array<std::uint8_t, M>& table) {
    using Masks = PieceMasks<M, NIn>;
    for (std::size_t p = 0; p < Masks::OutPieces; ++p)
        for (std::size_t i = 0; i < PieceBytes; ++i) {
            std::size_t sources = 0, from = 0;
            for (std::size_t q = 0; q < Masks::InPieces; ++q)
                if (m.Mask[q][p][i] != ZeroLane) {
                    if (!m.Used[q][p] || m.Mask[q][p][i] >= PieceBytes) return false;
                    ++sources;
                    from = PieceBytes * q + m.Mask[q][p][i];
                }
            const std::size_t k = PieceBytes * p + i;
            if (k < M ? sources != 1 || from != Zero(table[k]) : sources != 0) return false;
        }
    return true;
}
static_assert(MasksSelectAsTable(IPSelection.Masks, IP), "IP masks");
static_assert(MasksSelectAsTable(IPInverseSelection.Masks, IPInverse), "IP^-1 masks");
static_assert(MasksSelectAsTable(ESelection.Masks, E), "E masks");
static_assert(MasksSelectAsTable(PSelection.Masks, P), "P masks");

template <std::size_t M>
constexpr bool WindowsSelectAsTable(const RingWindows<M>& w, const std::array<std::uint8_t, M>& table) {
    for (std::size_t p = 0; p < w.OutPieces; ++p)
        for (std::size_t i = 0; i < PieceBytes; ++i) {
            const std::size_t k = PieceBytes * p + i;
            const std::uint8_t m = w.Mask[p][i];
            if (k >= M) {
                if (m != ZeroLane) return false;
            } else if (m >= PieceBytes || (w.Start[p] + m) % 32 != Zero(table[k])) {
                return false;
            }
        }
    return true;
}
static_assert(ESelection.Windows.Fit && WindowsSelectAsTable(ESelection.Windows, E), "E as windows of R");

// Follows every output byte through the network, from the input piece and byte it names.
constexpr bool UnpackSelectsAsTable(const UnpackNet& n, const std::array<std::uint8_t, 64>& table) {
    if (!n.Fit) return false;
    const auto source = UnpackSource(n.Width1, n.Width2);
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < PieceBytes; ++i) {
            const UnpackPosition at = source[p][i];
            const std::size_t from = PieceBytes * n.From[at.piece] + n.Mask[at.piece][at.byte];
            if (from != Zero(table[PieceBytes * p + i])) return false;
        }
    return true;
}
static_assert(UnpackSelectsAsTable(IPSelection.Unpack, IP), "IP as a network of interleaves");
static_assert(UnpackSelectsAsTable(IPInverseSelection.Unpack, IPInverse), "IP^-1 as a network of interleaves");

constexpr bool SBoxNibblesMatchTable() {
    for (std::size_t b = 0; b < SBoxCount; ++b)
        for (unsigned x = 0; x < 64; ++x) {
            const unsigned x1 = x >> 5 & 1, x2 = x >> 4 & 1, x3 = x >> 3 & 1, x4 = x >> 2 & 1, x5 = x >> 1 & 1,
                           x6 = x & 1;
            const unsigned v = SBoxTable[64 * b + 16 * (2 * x1 + x6) + 8 * x2 + 4 * x3 + 2 * x4 + x5];
            for (unsigned j = 0; j < 4; ++j)
                if (SBoxNibbles[64 * b + x][j] != (v >> (3 - j) & 1)) return false;
        }
    return true;
}
static_assert(SBoxNibblesMatchTable(), "SBoxNibbles is SBoxTable by six-bit index");

// Checked against SBoxTable itself, not against SBoxNibbles: mask bit k is x(k+1).
constexpr bool SBoxPlacedMatchesTable() {
    for (std::size_t b = 0; b < SBoxCount; ++b)
        for (unsigned m = 0; m < 64; ++m) {
            const unsigned x1 = m & 1, x2 = m >> 1 & 1, x3 = m >> 2 & 1, x4 = m >> 3 & 1, x5 = m >> 4 & 1,
                           x6 = m >> 5 & 1;
            const unsigned v = SBoxTable[64 * b + 16 * (2 * x1 + x6) + 8 * x2 + 4 * x3 + 2 * x4 + x5];
            for (std::size_t i = 0; i < PieceBytes; ++i) {
                const std::size_t at = 4 * (b % BoxesPerPiece);
                const unsigned expected = i >= at && i < at + 4 ? (v >> (3 - (i - at)) & 1) : 0;
                if (SBoxPlaced[b][m][i] != expected) return false;
            }
        }
    return true;
}
constexpr bool BoxGatherReadsEachBox() {
    for (std::size_t b = 0; b < SBoxCount; ++b) {
        if (BoxWindow[b] + PieceBytes > 48) return false;
        for (std::size_t i = 0; i < PieceBytes; ++i) {
            const bool used = i >= BoxMaskShift && i < BoxMaskShift + 6;
            if (!used ? BoxGather[b][i] != ZeroLane : BoxWindow[b] + BoxGather[b][i] != 6 * b + i - BoxMaskShift)
                return false;
        }
    }
    return true;
}
static_assert(BoxGatherReadsEachBox(), "BoxGather moves box b's six bit-bytes to bytes 4..9");
constexpr bool PairGatherReadsEachPair() {
    for (std::size_t j = 0; j < PairCount; ++j) {
        if (PairWindow[j] + PieceBytes > 48) return false;
        for (std::size_t i = 0; i < PieceBytes; ++i) {
            const std::size_t half = i / 8, at = i % 8;  // which box of the two, and the byte in its half
            const bool used = at >= PairMaskShift && at < PairMaskShift + 6;
            if (!used ? PairGather[j][i] != ZeroLane
                      : PairGather[j][i] >= PieceBytes ||
                            PairWindow[j] + PairGather[j][i] != 6 * (2 * j + half) + at - PairMaskShift)
                return false;
        }
    }
    return true;
}
static_assert(PairGatherReadsEachPair(), "PairGather moves box 2j-1's bit-bytes to bytes 1..6, box 2j's to 9..14");
static_assert((std::size_t{8} << PairMaskShift) == sizeof SBoxPlaced[0][0], "mask bit 1 + k times 8 is 16 << k");
static_assert((std::size_t{1} << BoxMaskShift) == sizeof SBoxPlaced[0][0], "a mask bit at byte 4 + k is 16 << k");
static_assert(SBoxPlacedMatchesTable(), "SBoxPlaced is SBoxTable by reversed six-bit index, placed in its piece");

// Every pattern of six bit-bytes, with every value of the two bytes after them.
constexpr bool SixBitGatherWorks() {
    for (unsigned x = 0; x < 256; ++x) {
        std::uint64_t v = 0;
        unsigned expected = 0;
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned bit = x >> k & 1;
            v |= std::uint64_t{bit} << (8 * k);
            if (k < 6) expected += bit * SixBitWeights[k];
        }
        if ((v * SixBitGather) >> SixBitShift != expected) return false;
    }
    return true;
}
static_assert(SixBitGatherWorks(), "the multiply gathers x1..x6");

constexpr bool EightBitGatherWorks() {
    for (unsigned x = 0; x < 256; ++x) {
        std::uint64_t v = 0;
        for (unsigned k = 0; k < 8; ++k) v |= std::uint64_t{x >> (7 - k) & 1} << (8 * k);
        if ((v * EightBitGather) >> 56 != x) return false;
    }
    return true;
}
static_assert(EightBitGatherWorks(), "the multiply gathers eight bits");

}  // namespace vexo::des
