// The C interface's stream against its one-shot functions: any data fed in any pieces through
// vexo_stream_update and vexo_stream_finish comes out as vexo_encrypt_bytes (vexo_decrypt_bytes)
// of all of it; the stream of the other direction, fed what came out in the same pieces, gives
// the data back; a stream used again after vexo_stream_finish gives the same bytes again.
//
// Every call gets an output buffer of exactly out_cap bytes (so that a write past it is an
// AddressSanitizer finding), sized by the header's rule: an update writes 8 * ((held + in_len) /
// 8) bytes, held being what the run took so far modulo 8, and a finish writes the held bytes.
// A piece may first be offered one byte too few, which must be refused with *out_len the size
// needed and nothing taken; bytes of the buffer past *out_len stay as they were.
//
// Input: a flags byte (bit 0: decrypt first, else encrypt first), a key length byte k, k key
// bytes, a piece count byte p (mod 16), p pieces of two bytes (the piece's length, then its
// output room: mod 4, 0 exactly what it writes, 1 in_len + 7, 2 one byte too few and then
// exactly, 3 exactly plus 1 to 64), then the data. The pieces are cut from the data in turn,
// from the first again after the last, until the data is used up; the data's last bytes go in
// one piece when a whole turn of pieces takes nothing. The finish has the room of the run's
// first piece.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vexocrypt.h"

namespace {

using vexo::fuzz::Hex;

struct Piece {
    std::size_t length;
    std::uint8_t room;
};

constexpr std::uint8_t kUntouched = 0xA5;

// Output room for a call that takes `inLength` bytes and writes `writes`: `first` is what to
// offer first (one short when the piece says so), `then` what to offer after a refusal.
struct Room {
    std::size_t first;
    std::size_t then;
};
Room RoomFor(std::uint8_t room, std::size_t writes, std::size_t inLength) {
    switch (room % 4) {
    case 1: return {inLength + 7, inLength + 7};
    case 2: return {writes > 0 ? writes - 1 : writes, writes};
    case 3: return {writes + 1 + room / 4 % 64, writes + 1 + room / 4 % 64};
    default: return {writes, writes};
    }
}

// One stream call of the header's contract into a buffer of `cap` bytes: appends what it wrote
// to `out` and answers true, or answers false when it was refused as too small (checked).
template <class Call>
bool Offer(Call&& call, std::size_t cap, std::size_t writes, std::string& out, const std::string& place,
           const std::string& context) {
    std::vector<std::uint8_t> buffer(cap, kUntouched);
    std::size_t written = 12345;
    const int result = call(buffer.empty() ? nullptr : buffer.data(), cap, &written);
    const auto answer = [&] {
        return "room " + std::to_string(cap) + " for " + std::to_string(writes) + " bytes answered " +
               std::to_string(result) + ", out_len " + std::to_string(written) + place + context;
    };
    if (cap < writes) {
        VEXO_FUZZ_CHECK(result == VEXO_INVALID_ARGUMENT && written == writes, answer());
        for (std::size_t i = 0; i < cap; ++i)
            VEXO_FUZZ_CHECK(buffer[i] == kUntouched,
                            "a refused call wrote byte " + std::to_string(i) + place + context);
        return false;
    }
    VEXO_FUZZ_CHECK(result == VEXO_OK && written == writes, answer());
    for (std::size_t i = writes; i < cap; ++i)
        VEXO_FUZZ_CHECK(buffer[i] == kUntouched,
                        "byte " + std::to_string(i) + " past out_len written" + place + context);
    out.append(reinterpret_cast<const char*>(buffer.data()), writes);
    return true;
}

// One run of `stream` over `data` cut into `pieces` from piece `start` on, then finished.
std::string RunStream(vexo_stream* stream, const std::string& data, const std::vector<Piece>& pieces, std::size_t start,
                      const std::string& context) {
    std::string out;
    std::size_t at = 0;
    std::size_t next = start;
    // A whole turn of pieces that takes nothing would never end: the rest then goes in one piece.
    std::size_t inTurn = 0;
    std::size_t takenInTurn = 0;
    bool stuck = pieces.empty();
    while (at < data.size()) {
        Piece p{data.size() - at, 0};
        if (!stuck) {
            p = pieces[next++ % pieces.size()];
            p.length = std::min(p.length, data.size() - at);
        }
        const std::size_t length = p.length;
        const std::uint8_t room = p.room;
        // A piece of no bytes is given as NULL, which the header allows for a zero length.
        const std::uint8_t* in = length == 0 ? nullptr : reinterpret_cast<const std::uint8_t*>(data.data() + at);
        const std::size_t writes = (at % 8 + length) / 8 * 8;
        const Room r = RoomFor(room, writes, length);
        const std::string where = " at " + std::to_string(at) + ", piece of " + std::to_string(length);
        const auto update = [&](void* buffer, std::size_t cap, std::size_t* written) {
            return vexo_stream_update(stream, in, length, buffer, cap, written);
        };
        if (!Offer(update, r.first, writes, out, where, context)) Offer(update, r.then, writes, out, where, context);
        at += length;
        takenInTurn += length;
        if (!stuck && ++inTurn == pieces.size()) {
            stuck = takenInTurn == 0;
            inTurn = 0;
            takenInTurn = 0;
        }
    }
    const std::size_t held = data.size() % 8;
    const Room r = RoomFor(pieces.empty() ? 0 : pieces[start % pieces.size()].room, held, 0);
    const auto finish = [&](void* buffer, std::size_t cap, std::size_t* written) {
        return vexo_stream_finish(stream, buffer, cap, written);
    };
    const std::string where = " at the finish";
    if (!Offer(finish, r.first, held, out, where, context)) Offer(finish, r.then, held, out, where, context);
    return out;
}

std::string OneShot(bool encrypt, std::string data, const std::string& key, const std::string& context) {
    const void* k = key.empty() ? nullptr : key.data();
    const int result = encrypt ? vexo_encrypt_bytes(data.data(), data.size(), k, key.size())
                               : vexo_decrypt_bytes(data.data(), data.size(), k, key.size());
    VEXO_FUZZ_CHECK(result == VEXO_OK, "one-shot answered " + std::to_string(result) + context);
    return data;
}

vexo_stream* NewStream(bool encrypt, const std::string& key, const std::string& context) {
    vexo_stream* stream = vexo_stream_new(encrypt ? 1 : 0, key.empty() ? nullptr : key.data(), key.size());
    VEXO_FUZZ_CHECK(stream != nullptr, "no stream" + context);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexo::fuzz::Input input(data, size);
    const bool encryptFirst = (input.Byte() & 1) == 0;
    const std::string key = input.Bytes(input.Byte());
    std::vector<Piece> pieces(input.Byte() % 16u);
    for (Piece& p : pieces) {
        p.length = input.Byte();
        p.room = input.Byte();
    }
    const std::string plain = input.Rest();
    std::string cut;
    for (const Piece& p : pieces) cut += std::to_string(p.length) + "/" + std::to_string(p.room % 4) + " ";
    const std::string context = std::string(encryptFirst ? ", encrypting" : ", decrypting") + " data " + Hex(plain) +
                                " key " + Hex(key) + " pieces " + cut;

    vexo_stream* first = NewStream(encryptFirst, key, context);
    const std::string streamed = RunStream(first, plain, pieces, 0, context);
    const std::string expected = OneShot(encryptFirst, plain, key, context);
    VEXO_FUZZ_CHECK(streamed == expected, "stream " + Hex(streamed) + ", one-shot " + Hex(expected) + context);

    // The same stream again after its finish, the data cut from the second piece on.
    const std::string again = RunStream(first, plain, pieces, 1, " (used again)" + context);
    VEXO_FUZZ_CHECK(again == expected, "stream used again " + Hex(again) + ", first " + Hex(expected) + context);
    vexo_stream_free(first);

    vexo_stream* back = NewStream(!encryptFirst, key, context);
    const std::string restored = RunStream(back, streamed, pieces, 0, " (back)" + context);
    vexo_stream_free(back);
    VEXO_FUZZ_CHECK(restored == plain, "back " + Hex(restored) + context);
    VEXO_FUZZ_CHECK(OneShot(!encryptFirst, expected, key, context) == plain, "one-shot back differs" + context);
    return 0;
}
