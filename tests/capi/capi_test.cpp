// The C interface (include/vexocrypt.h), through its functions only: known answers for files,
// bytes in memory and configuration strings, result codes, messages, buffers and the per-thread
// error code.
#include "vexocrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "support/scratch_dir.h"
#include "support/test_util.h"

// Checks the C interface by table and by scenario. A table test pairs a struct of inputs and
// expected results with one TEST_P body, and CaseName labels each row. The expected answers rest
// on one layout: whole 8-byte blocks are enciphered one by one and the last n mod 8 bytes stay
// plain, while a configuration string adds 32 uppercase hex digits, the MD5 of the cipher bytes,
// in front. File tests work inside a ScratchDir and also check what is left on disk.
// vexo_last_error is kept per thread and replaced by later calls, so a test reads it right after
// the call it asks about, on the same thread.
extern "C" int vexo_test_encrypt_cfg_from_c(const char* text, unsigned char* out, size_t out_capacity,
                                            size_t* out_size);

namespace {

using vexo::test::HexBytes;
using vexo::test::ReadFile;
using vexo::test::ScratchDir;
using vexo::test::ToHex;
using vexo::test::WriteFile;

// Frees held back. While a HeldFrees lives, this program's operator delete keeps the memory it
// is given instead of releasing it (and counts the calls for each address), so that an object
// freed meanwhile still lies in valid memory; the memory goes when the HeldFrees ends. The
// library's deletes come here too where it is linked into this program or loaded as a shared
// object, whose calls this program's replacement serves; a DLL with its own run time keeps its
// own operator delete.
class HeldFrees {
public:
    HeldFrees() { holding_.store(true); }
    ~HeldFrees() {
        holding_.store(false);
        // Each address once, even when a fault freed it twice.
        const int n = count_.exchange(0);
        std::sort(held_, held_ + n);
        std::for_each(held_, std::unique(held_, held_ + n), [](void* p) { std::free(p); });
    }
    HeldFrees(const HeldFrees&) = delete;
    HeldFrees& operator=(const HeldFrees&) = delete;

    // The frees held so far, and those of `p` among them.
    int Count() const { return count_.load(); }
    int Times(const void* p) const { return static_cast<int>(std::count(held_, held_ + count_.load(), p)); }

    // operator delete: true when `p` is held (kept) rather than to be released.
    static bool Hold(void* p) noexcept {
        if (!holding_.load()) return false;
        const int at = count_.fetch_add(1);
        if (at >= Capacity) {
            count_.fetch_sub(1);
            return false;
        }
        held_[at] = p;
        return true;
    }

private:
    static constexpr int Capacity = 4096;
    static inline std::atomic<bool> holding_{false};
    static inline std::atomic<int> count_{0};
    static inline void* held_[Capacity] = {};
};

// Test names and printed parameters: each case's `name`.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& p) {
    // GoogleTest accepts only non-empty, unique names of letters, digits and underscores here, so
    // a new row in a table must have a `name` that keeps to that.
    return p.param.name;
}

// The messages, as code page 936 bytes (the DLL's) and in UTF-8.
struct KnownMessage {
    const char* name;
    // Compared as bytes with the message buffer; empty means that the call must leave no message.
    std::string cp936;
    const char* utf8;
};
const KnownMessage kEncryptNoSource{
    "EncryptNoSource",
    "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
    "没有传入加密源文件数据。"};
const KnownMessage kDecryptNoSource{
    "DecryptNoSource",
    "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
    "没有传入解密源文件数据。"};
const KnownMessage kChecksum{"Checksum",
                             "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9"
                             "\xB2\xBB\xD2\xBB\xD6\xC2\xA1\xA3",
                             "解密源文件时校验码检查不一致。"};
const KnownMessage kDecryptFailed{
    "DecryptFailed", "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3", "解密源文件时失败。"};
// The expectation of a call that succeeds: an empty message buffer, for which the UTF-8 lookup
// answers null.
const KnownMessage kNoMessage{"None", "", nullptr};

// These strings are built at start-up, in the order of their definitions in this file. The tables
// below concatenate and copy them, so the digests, the messages and kKey01 must stay above the
// tables; moved below, they would be read before they are constructed.
const std::string kAbcDigest = "900150983CD24FB0D6963F7D28E17F72";    // MD5("abc")
const std::string kEmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";  // MD5("")

// --- configuration strings -------------------------------------------------------------------

struct Buffers {
    // Both are released by the destructor, so each must have been overwritten by a call or reset
    // by hand before the object goes. A test that hands only one of them to the library has to
    // empty the other itself, as the argument tests do.
    vexo_buffer output, message;
    // Garbage on entry: the functions overwrite both without reading them.
    Buffers()
        : output{reinterpret_cast<unsigned char*>(0x10), 77}, message{reinterpret_cast<unsigned char*>(0x20), 99} {}
    // Runs also when a failed ASSERT_ leaves the test early, so the tests need no release of their
    // own. A buffer that a test has freed already is empty by then and may be freed again.
    ~Buffers() {
        vexo_buffer_free(&output);
        vexo_buffer_free(&message);
    }
    // Copies by size and not up to a zero byte, since cipher and plain bytes may contain zeros. A
    // null buffer reads as the empty string, which is how the tables write "no output".
    static std::string Of(const vexo_buffer& b) {
        return b.data ? std::string(reinterpret_cast<const char*>(b.data), b.size) : std::string();
    }
};

using CfgFunction = int (*)(const void*, size_t, const void*, size_t, vexo_buffer*, vexo_buffer*) noexcept;

// One row for either direction: `function` picks encrypting or decrypting, which have the same
// signature. Source, key and output are std::string because they hold zero bytes, as in the block
// 8000000000000000, and their lengths go to the call explicitly.
struct CfgCase {
    const char* name;
    CfgFunction function;
    std::string source;
    std::string key;
    int result;
    std::string output;  // the expected output; empty on failure
    KnownMessage message;
};

// Sources: the 8000000000000000 / 0101010101010101 -> 95F8A5E5DD31D900 row of the variable-
// plaintext table (NIST SP 800-17), and the worked example 0123456789ABCDEF / 133457799BBCDFF1 ->
// 85E813540F0AB405; checksums are the MD5 of the cipher bytes as an independent MD5 prints it.
const std::string kKey01(8, '\x01');
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of its type. Without it a failing case would be printed as a dump of the struct's raw bytes. The
// other PrintTo functions here do the same for their tables.
void PrintTo(const CfgCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const CfgCase kCfgCases[] = {
    {"EncryptShortUnderEmptyKey", vexo_encrypt_cfg, "abc", "", VEXO_OK, kAbcDigest + "abc", kNoMessage},
    {"EncryptShortUnderAnyKey", vexo_encrypt_cfg, "abc", "some key", VEXO_OK, kAbcDigest + "abc", kNoMessage},
    {"EncryptBlockAndTail", vexo_encrypt_cfg, HexBytes("8000000000000000") + "xyz", kKey01, VEXO_OK,
     "31D14954E6D964E416118E9CD2266024" + HexBytes("95F8A5E5DD31D900") + "xyz", kNoMessage},
    {"EncryptKeyEndsAtZeroByte", vexo_encrypt_cfg, HexBytes("8000000000000000") + "xyz",
     kKey01 + std::string("\0zz", 3), VEXO_OK,
     "31D14954E6D964E416118E9CD2266024" + HexBytes("95F8A5E5DD31D900") + "xyz", kNoMessage},
#ifndef _WIN32
    // Key bytes above 0x7F mean themselves natively; on Windows they go through the ANSI code page.
    {"EncryptWorkedExample", vexo_encrypt_cfg, HexBytes("0123456789ABCDEF"), HexBytes("133457799BBCDFF1"), VEXO_OK,
     "4885BFB48CD58857A04ECB52753DE41B" + HexBytes("85E813540F0AB405"), kNoMessage},
#endif
    {"EncryptEmptySource", vexo_encrypt_cfg, "", "k", VEXO_FAILED, "", kEncryptNoSource},

    {"DecryptShortUnderAnyKey", vexo_decrypt_cfg, kAbcDigest + "abc", "any key", VEXO_OK, "abc", kNoMessage},
    {"DecryptBlockAndTail", vexo_decrypt_cfg, "31D14954E6D964E416118E9CD2266024" + HexBytes("95F8A5E5DD31D900") + "xyz",
     kKey01, VEXO_OK, HexBytes("8000000000000000") + "xyz", kNoMessage},
    {"DecryptLowercaseChecksum", vexo_decrypt_cfg, "900150983cd24fb0d6963f7d28e17f72abc", "k", VEXO_CHECKSUM_MISMATCH,
     "", kChecksum},
    {"DecryptChangedCipherByte", vexo_decrypt_cfg, kAbcDigest + "abd", "k", VEXO_CHECKSUM_MISMATCH, "", kChecksum},
    {"DecryptCutString", vexo_decrypt_cfg, kAbcDigest + "ab", "k", VEXO_CHECKSUM_MISMATCH, "", kChecksum},
    {"DecryptShorterThanChecksum", vexo_decrypt_cfg, "abc", "k", VEXO_CHECKSUM_MISMATCH, "", kChecksum},
    {"DecryptChecksumOfNothing", vexo_decrypt_cfg, kEmptyDigest, "k", VEXO_FAILED, "", kDecryptFailed},
    {"DecryptEmptySource", vexo_decrypt_cfg, "", "k", VEXO_FAILED, "", kDecryptNoSource},
};
// clang-format on

class CapiConfigStrings : public testing::TestWithParam<CfgCase> {};

// Takes each row through the call and then checks the result code, both buffers, the thread's
// error code and the UTF-8 form of the message. The expectations are not fatal, so one run shows
// all the differences of a row.
TEST_P(CapiConfigStrings, ResultOutputAndMessage) {
    const CfgCase& c = GetParam();
    Buffers b;
    const int result = c.function(c.source.data(), c.source.size(), c.key.data(), c.key.size(), &b.output, &b.message);
    EXPECT_EQ(result, c.result) << vexo_result_string(result);
    // Compared as hex so that a failure prints readable digits for bytes that are no text.
    EXPECT_EQ(ToHex(Buffers::Of(b.output)), ToHex(c.output));
    EXPECT_EQ(ToHex(Buffers::Of(b.message)), ToHex(c.message.cp936));
    // Holds for the failing rows too: an empty source or a wrong checksum is no system error, so
    // the code stays 0 and only the result tells of the failure.
    EXPECT_EQ(vexo_last_error(), 0u);
    // Every filled buffer carries one zero byte after its bytes.
    for (const vexo_buffer* buffer : {&b.output, &b.message}) {
        if (buffer->data) {
            // The zero lies just past `size` and is not counted in it: for an output of 35 bytes
            // it is data[35].
            EXPECT_EQ(buffer->data[buffer->size], 0);
        } else {
            // A null buffer must also have lost the garbage size of 77 or 99 that it had on entry.
            EXPECT_EQ(buffer->size, 0u);
        }
    }
    // Passes on the bytes the library itself has just returned, so this checks that its messages
    // can be looked up as they come. After a success that is a null pointer with length 0, and the
    // answer must be null.
    const char* utf8 = vexo_message_utf8(b.message.data, b.message.size);
    if (c.message.utf8) {
        ASSERT_NE(utf8, nullptr);
        EXPECT_STREQ(utf8, c.message.utf8);
    } else {
        EXPECT_EQ(utf8, nullptr);
    }
}

// The prefix and the row's name make up the full test name, for instance
// Vectors/CapiConfigStrings.ResultOutputAndMessage/EncryptEmptySource, which is what a test filter
// has to match.
INSTANTIATE_TEST_SUITE_P(Vectors, CapiConfigStrings, testing::ValuesIn(kCfgCases), CaseName<CfgCase>);

// Decrypting what was encrypted gives the plain bytes back, zeros included, for every length
// around the block boundaries; the cipher keeps the plain tail of n mod 8 bytes.
TEST(CapiConfigStringsRoundTrip, EveryLengthComesBack) {
    // A fixed seed gives the same bytes on every run, so a length that fails can be run again with
    // the same data.
    std::mt19937 random(20240601);
    // The length is given because the literal would otherwise end at its zero byte. The key passed
    // is three bytes long with a zero in the middle, and both directions get the same three bytes.
    const std::string key("k\x00y", 3);
    // Starts at 1 because an empty source is refused with VEXO_FAILED. The end, 41, is five blocks
    // and one byte, so each remainder from 0 to 7 comes up several times.
    for (std::size_t n = 1; n <= 41; ++n) {
        std::string plain(n, '\0');
        // About one byte in four is forced to zero, so that code treating the data as a C string
        // and stopping early would be noticed.
        for (char& ch : plain) ch = static_cast<char>(random() % 4 == 0 ? 0 : random() & 0xFF);
        Buffers e;
        ASSERT_EQ(vexo_encrypt_cfg(plain.data(), n, key.data(), key.size(), &e.output, &e.message), VEXO_OK) << n;
        const std::string encrypted = Buffers::Of(e.output);
        // The 32 checksum digits plus as many cipher bytes as plain ones: the cipher adds no
        // padding. The two substr calls below also depend on this length.
        ASSERT_EQ(encrypted.size(), 32 + n);
        // For n = 13 the tail is 5 bytes: offset 40 in the encrypted string against offset 8 in
        // the plain one. When n is a multiple of 8 both offsets equal the string's size, where
        // substr gives an empty string and does not throw.
        EXPECT_EQ(encrypted.substr(32 + n - n % 8), plain.substr(n - n % 8)) << n;
        Buffers d;
        ASSERT_EQ(vexo_decrypt_cfg(encrypted.data(), encrypted.size(), key.data(), key.size(), &d.output, &d.message),
                  VEXO_OK)
            << n;
        EXPECT_EQ(ToHex(Buffers::Of(d.output)), ToHex(plain)) << n;
    }
}

TEST(CapiConfigStringsFromC, ShortStringKnownAnswer) {
    // Room enough for the 35 bytes expected, 32 digits and "abc"; the capacity is passed along
    // with the pointer.
    unsigned char out[64];
    size_t size = 0;
    ASSERT_EQ(vexo_test_encrypt_cfg_from_c("abc", out, sizeof out, &size), VEXO_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), size), kAbcDigest + "abc");
}

// --- arguments ---------------------------------------------------------------------------------

// Sizes that describe no memory: SIZE_MAX and seven below it (what a wrapped sum gives), the -1
// of a failed read() passed on as a size, and the first size above PTRDIFF_MAX, which no object
// reaches. Each is refused before a byte is read: the buffers given with them are small, and a
// function that read them would run past their end (the address sanitizer's runs report that).
constexpr size_t kSizeMax = SIZE_MAX;
constexpr size_t kSizeMaxLess7 = SIZE_MAX - 7;
constexpr size_t kFailedRead = static_cast<size_t>(std::ptrdiff_t{-1});
constexpr size_t kBeyondAnyObject = static_cast<size_t>(PTRDIFF_MAX) + 1;
constexpr size_t kBeyondTheFormat = size_t{VEXO_CFG_MAX_SIZE} + 1;  // the configuration strings' limit

struct ArgumentCase {
    const char* name;
    CfgFunction function;
    // A plain pointer and not a std::string, so that a row can tell a null pointer from an empty
    // text and can pair null with a length that is not 0.
    const void* source;
    size_t source_len;
    const void* key;
    size_t key_len;
    bool output, message;  // whether the buffer pointer is given
    int result;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ArgumentCase kArgumentCases[] = {
    {"EncryptNoOutput", vexo_encrypt_cfg, "abc", 3, "k", 1, false, true, VEXO_INVALID_ARGUMENT},
    {"EncryptNoMessage", vexo_encrypt_cfg, "abc", 3, "k", 1, true, false, VEXO_INVALID_ARGUMENT},
    {"EncryptNullSourceWithLength", vexo_encrypt_cfg, nullptr, 3, "k", 1, true, true, VEXO_INVALID_ARGUMENT},
    {"EncryptNullKeyWithLength", vexo_encrypt_cfg, "abc", 3, nullptr, 1, true, true, VEXO_INVALID_ARGUMENT},
    {"EncryptNullSourceEmpty", vexo_encrypt_cfg, nullptr, 0, "k", 1, true, true, VEXO_FAILED},
    {"EncryptNullKeyEmpty", vexo_encrypt_cfg, "abc", 3, nullptr, 0, true, true, VEXO_OK},
    {"DecryptNoOutput", vexo_decrypt_cfg, "abc", 3, "k", 1, false, true, VEXO_INVALID_ARGUMENT},
    {"DecryptNoMessage", vexo_decrypt_cfg, "abc", 3, "k", 1, true, false, VEXO_INVALID_ARGUMENT},
    {"DecryptNullSourceWithLength", vexo_decrypt_cfg, nullptr, 35, "k", 1, true, true, VEXO_INVALID_ARGUMENT},
    {"DecryptNullKeyWithLength", vexo_decrypt_cfg, "abc", 3, nullptr, 1, true, true, VEXO_INVALID_ARGUMENT},
    {"DecryptNullSourceEmpty", vexo_decrypt_cfg, nullptr, 0, "k", 1, true, true, VEXO_FAILED},
    {"EncryptSourceSizeMax", vexo_encrypt_cfg, "abc", kSizeMax, "k", 1, true, true, VEXO_INVALID_ARGUMENT},
    {"EncryptSourceSizeMaxLess7", vexo_encrypt_cfg, "abc", kSizeMaxLess7, "k", 1, true, true, VEXO_INVALID_ARGUMENT},
    {"EncryptSourceFromAFailedRead", vexo_encrypt_cfg, "abc", kFailedRead, "k", 1, true, true, VEXO_INVALID_ARGUMENT},
    {"EncryptSourceBeyondTheFormat", vexo_encrypt_cfg, "abc", kBeyondTheFormat, "k", 1, true, true,
     VEXO_INVALID_ARGUMENT},
    {"EncryptKeySizeMax", vexo_encrypt_cfg, "abc", 3, "k", kSizeMax, true, true, VEXO_INVALID_ARGUMENT},
    {"EncryptKeyBeyondAnyObject", vexo_encrypt_cfg, "abc", 3, "k", kBeyondAnyObject, true, true,
     VEXO_INVALID_ARGUMENT},
    {"DecryptSourceSizeMax", vexo_decrypt_cfg, "abc", kSizeMax, "k", 1, true, true, VEXO_INVALID_ARGUMENT},
    {"DecryptSourceSizeMaxLess7", vexo_decrypt_cfg, "abc", kSizeMaxLess7, "k", 1, true, true, VEXO_INVALID_ARGUMENT},
    {"DecryptSourceFromAFailedRead", vexo_decrypt_cfg, "abc", kFailedRead, "k", 1, true, true, VEXO_INVALID_ARGUMENT},
    {"DecryptSourceBeyondTheFormat", vexo_decrypt_cfg, "abc", kBeyondTheFormat, "k", 1, true, true,
     VEXO_INVALID_ARGUMENT},
    {"DecryptKeyFromAFailedRead", vexo_decrypt_cfg, "abc", 3, "k", kFailedRead, true, true, VEXO_INVALID_ARGUMENT},
};
// clang-format on

class CapiArguments : public testing::TestWithParam<ArgumentCase> {};

// Covers both sides of the rule for null pointers. Null with a length above 0 is an invalid
// argument. Null with length 0 is an empty text and is answered as such: an empty source gives
// VEXO_FAILED, an empty key VEXO_OK.
TEST_P(CapiArguments, RefusedWithoutTouchingAnything) {
    const ArgumentCase& c = GetParam();
    Buffers b;
    const int result = c.function(c.source, c.source_len, c.key, c.key_len, c.output ? &b.output : nullptr,
                                  c.message ? &b.message : nullptr);
    EXPECT_EQ(result, c.result) << vexo_result_string(result);
    if (result == VEXO_INVALID_ARGUMENT) {
        // A given buffer is left empty, so that releasing it is right.
        if (c.output) {
            // The garbage pointer 0x10 from the constructor must be gone; otherwise the destructor
            // of `b` would hand it to vexo_buffer_free.
            EXPECT_EQ(b.output.data, nullptr);
        }
        if (c.message) {
            EXPECT_EQ(b.message.data, nullptr);
        }
    }
    // A buffer that was not passed still holds its garbage pointer, which no call has replaced. It
    // is emptied here because the destructor of `b` releases both.
    if (!c.output) b.output = vexo_buffer{nullptr, 0};
    if (!c.message) b.message = vexo_buffer{nullptr, 0};
}

INSTANTIATE_TEST_SUITE_P(Cases, CapiArguments, testing::ValuesIn(kArgumentCases), CaseName<ArgumentCase>);

// The other path in each call names an existing file, so the null one is the only reason to
// refuse. That file serves as destination in one call and as source in the next, and it must come
// through all four unchanged.
TEST(CapiFileArguments, NullPathsAreRefused) {
    ScratchDir dir;
    const std::string a = dir.Path("a.bin");
    WriteFile(a, "12345678");
    EXPECT_EQ(vexo_encrypt_file(nullptr, a.c_str(), "k", 0), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(vexo_encrypt_file(a.c_str(), nullptr, "k", 0), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(vexo_decrypt_file(nullptr, a.c_str(), "k", 0), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(vexo_decrypt_file(a.c_str(), nullptr, "k", 0), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(ReadFile(a), "12345678");
}

TEST(CapiBuffers, OneBufferForOutputAndMessageIsRefused) {
    // Starts out null, unlike Buffers, and must still be null after both refusals, so there is
    // nothing to release at the end.
    vexo_buffer both{nullptr, 0};
    EXPECT_EQ(vexo_encrypt_cfg("abc", 3, "", 0, &both, &both), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(vexo_decrypt_cfg("abc", 3, "", 0, &both, &both), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(both.data, nullptr);
}

TEST(CapiBuffers, FreeEmptiesAndToleratesNullAndRepeats) {
    Buffers b;
    ASSERT_EQ(vexo_encrypt_cfg("abc", 3, "", 0, &b.output, &b.message), VEXO_OK);
    vexo_buffer_free(&b.output);
    EXPECT_EQ(b.output.data, nullptr);
    EXPECT_EQ(b.output.size, 0u);
    // Freeing a buffer that is already empty must do nothing. The destructor of `b` relies on this
    // as well, since it frees the output once more.
    vexo_buffer_free(&b.output);
    vexo_buffer_free(nullptr);
}

// --- messages ----------------------------------------------------------------------------------

// Every fixed message of the format, code page 936 bytes and UTF-8, with its length in bytes.
struct MessageCase {
    const char* name;
    const char* cp936;
    // Written by hand and compared with the length of the literal, which guards the table against
    // a lost or mistyped escape. Each character takes two bytes, so a message of 12 characters has
    // 24.
    std::size_t bytes;
    const char* utf8;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const MessageCase kMessageCases[] = {
    {"EncryptNoSource", "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3", 24,
     "没有传入加密源文件数据。"},
    {"EncryptFailed", "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3", 18, "加密源文件时失败。"},
    {"EncryptOutputEmpty",
     "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA\xFD\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     36, "加密源文件时失败，加密输出数据为空。"},
    {"EncryptOutputUnreadable",
     "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3",
     40, "加密源文件时失败，加密输出数据读取错误。"},
    {"EncryptError", "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3", 22,
     "加密源文件时出现错误。"},
    {"EncryptPrepareError",
     "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xB9\xFD\xB3\xCC\xD6\xD0\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3", 26,
     "加密源文件过程中出现错误。"},
    {"DecryptNoSource", "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3", 24,
     "没有传入解密源文件数据。"},
    {"DecryptChecksum",
     "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6\xC2\xA1\xA3",
     30, "解密源文件时校验码检查不一致。"},
    {"DecryptFailed", "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3", 18, "解密源文件时失败。"},
    {"DecryptOutputEmpty",
     "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBD\xE2\xC3\xDC\xCA\xE4\xB3\xF6\xCA\xFD\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     36, "解密源文件时失败，解密输出数据为空。"},
    {"DecryptOutputUnreadable",
     "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3",
     40, "解密源文件时失败，加密输出数据读取错误。"},
    {"DecryptError", "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3", 22,
     "解密源文件时出现错误。"},
};
// clang-format on

class CapiMessages : public testing::TestWithParam<MessageCase> {};

// Checks that the lookup matches a message by its exact bytes and its whole length, and that the
// answer is zero-terminated UTF-8. The answer is only read here and never released.
TEST_P(CapiMessages, Utf8FormOfTheCodePage936Bytes) {
    const MessageCase& c = GetParam();
    // Fatal, because the calls below take c.bytes as the length of the literal; with a wrong count
    // they would read past it or test another text.
    ASSERT_EQ(std::string(c.cp936).size(), c.bytes);
    const char* utf8 = vexo_message_utf8(c.cp936, c.bytes);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, c.utf8);
    // A prefix of a message, or one byte more, is no message.
    EXPECT_EQ(vexo_message_utf8(c.cp936, c.bytes - 1), nullptr);
    const std::string longer = std::string(c.cp936) + ".";
    EXPECT_EQ(vexo_message_utf8(longer.data(), longer.size()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, CapiMessages, testing::ValuesIn(kMessageCases), CaseName<MessageCase>);

TEST(CapiOtherBytes, AreNoMessage) {
    EXPECT_EQ(vexo_message_utf8(nullptr, 0), nullptr);
    EXPECT_EQ(vexo_message_utf8("", 0), nullptr);
    EXPECT_EQ(vexo_message_utf8("failed", 6), nullptr);
}

// --- files -------------------------------------------------------------------------------------

struct FileCase {
    const char* name;
    // The file functions take the key as a C string without a length, so a key for files ends at
    // its first zero byte and no row can contain one.
    const char* key;  // null: the empty key text
    std::string plain;
    std::string cipher;
};

// Sources as for kCfgCases; the empty key is "????????" (3F3F3F3F3F3F3F3F), its answer from an
// independent DES.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const FileCase kFileCases[] = {
    {"VariablePlaintextRow1", "\x01\x01\x01\x01\x01\x01\x01\x01", HexBytes("8000000000000000"),
     HexBytes("95F8A5E5DD31D900")},
    {"TailUnchanged", "\x01\x01\x01\x01\x01\x01\x01\x01", HexBytes("8000000000000000") + "xyz",
     HexBytes("95F8A5E5DD31D900") + "xyz"},
    {"EmptyKey", "", HexBytes("0123456789ABCDEF"), HexBytes("52740FE45B2EBEAD")},
    {"NullKeyIsEmptyKey", nullptr, HexBytes("0123456789ABCDEF"), HexBytes("52740FE45B2EBEAD")},
    {"ShorterThanABlock", "k", "ab", "ab"},
    {"EmptyFile", "k", "", ""},
#ifndef _WIN32
    {"WorkedExample", "\x13\x34\x57\x79\x9B\xBC\xDF\xF1", HexBytes("0123456789ABCDEF"), HexBytes("85E813540F0AB405")},
#endif
};
// clang-format on

class CapiFiles : public testing::TestWithParam<FileCase> {};

// Encrypts into a second file and decrypts into a third, so that each step can be compared by
// itself and the source shown to be unchanged when delete_source is 0. An empty file is a success
// with an empty result, whereas an empty configuration string is refused.
TEST_P(CapiFiles, EncryptAndDecryptKnownAnswer) {
    const FileCase& c = GetParam();
    ScratchDir dir;
    const std::string plain = dir.Path("plain.bin"), cipher = dir.Path("cipher.bin"), back = dir.Path("back.bin");
    WriteFile(plain, c.plain);
    ASSERT_EQ(vexo_encrypt_file(plain.c_str(), cipher.c_str(), c.key, 0), VEXO_OK);
    EXPECT_EQ(ToHex(ReadFile(cipher)), ToHex(c.cipher));
    EXPECT_EQ(ToHex(ReadFile(plain)), ToHex(c.plain));
    ASSERT_EQ(vexo_decrypt_file(cipher.c_str(), back.c_str(), c.key, 0), VEXO_OK);
    EXPECT_EQ(ToHex(ReadFile(back)), ToHex(c.plain));
}

INSTANTIATE_TEST_SUITE_P(Vectors, CapiFiles, testing::ValuesIn(kFileCases), CaseName<FileCase>);

// One block and its cipher under kKey, shared by the outcome tests below. They are about files,
// result codes and error codes, so a single known pair is enough to tell an encrypted file from
// one left alone.
const std::string kPlain = HexBytes("8000000000000000");
const std::string kCipher = HexBytes("95F8A5E5DD31D900");
const char kKey[] = "\x01\x01\x01\x01\x01\x01\x01\x01";

#ifdef _WIN32
// vexo_last_error gives the platform's own numbers, so each expectation has a Windows and a POSIX
// value. A path that leads through a regular file is "path not found" on Windows and ENOTDIR
// elsewhere.
constexpr std::uint32_t kInvalid = ERROR_INVALID_PARAMETER, kNotFound = ERROR_FILE_NOT_FOUND,
                        kNotAFolder = ERROR_PATH_NOT_FOUND;
#else
constexpr std::uint32_t kInvalid = EINVAL, kNotFound = ENOENT, kNotAFolder = ENOTDIR;
#endif

// Writing over the source has to be asked for with delete_source = 1. Without it the call must
// fail before it changes the file, and it reports an invalid parameter as the system code.
TEST(CapiFileOutcomes, SameFileWithoutDeleteSourceIsRefused) {
    ScratchDir dir;
    const std::string a = dir.Path("a.bin");
    WriteFile(a, kPlain);
    EXPECT_EQ(vexo_encrypt_file(a.c_str(), a.c_str(), kKey, 0), VEXO_FAILED);
    EXPECT_EQ(ReadFile(a), kPlain);
    EXPECT_EQ(vexo_last_error(), kInvalid);
}

// With delete_source = 1 and one path for both, the file itself must remain and hold the result;
// deleting the source must not remove the output that took its place.
TEST(CapiFileOutcomes, InPlaceAndBack) {
    ScratchDir dir;
    const std::string a = dir.Path("a.bin");
    WriteFile(a, kPlain);
    ASSERT_EQ(vexo_encrypt_file(a.c_str(), a.c_str(), kKey, 1), VEXO_OK);
    EXPECT_EQ(ToHex(ReadFile(a)), ToHex(kCipher));
    ASSERT_EQ(vexo_decrypt_file(a.c_str(), a.c_str(), kKey, 1), VEXO_OK);
    EXPECT_EQ(ToHex(ReadFile(a)), ToHex(kPlain));
}

TEST(CapiFileOutcomes, DeleteSourceRemovesIt) {
    ScratchDir dir;
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    WriteFile(a, kPlain);
    ASSERT_EQ(vexo_encrypt_file(a.c_str(), b.c_str(), kKey, 1), VEXO_OK);
    EXPECT_FALSE(vexo::test::Exists(a));
    EXPECT_EQ(ToHex(ReadFile(b)), ToHex(kCipher));
}

// A refusal comes with the system's reason for it.
TEST(CapiFileOutcomes, RefusalsGiveTheSystemsReason) {
    ScratchDir dir;
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    const std::string missing = dir.Path("missing.bin");
    EXPECT_EQ(vexo_decrypt_file(missing.c_str(), b.c_str(), kKey, 0), VEXO_IO_ERROR);
    EXPECT_EQ(vexo_last_error(), kNotFound);
    EXPECT_FALSE(vexo::test::Exists(b));
    // A destination whose folder is a file.
    WriteFile(a, kPlain);
    const std::string underFile = (std::filesystem::path(a) / "out.bin").string();
    EXPECT_EQ(vexo_encrypt_file(a.c_str(), underFile.c_str(), kKey, 0), VEXO_FAILED);
    EXPECT_EQ(vexo_last_error(), kNotAFolder);
    EXPECT_EQ(ReadFile(a), kPlain);
    // A source to be deleted that is a symbolic link: deleting the link would leave the file.
    const std::string link = dir.Path("link.bin");
    std::error_code made;
    std::filesystem::create_symlink(a, link, made);
    if (made) return;  // no links to be had here
    EXPECT_EQ(vexo_encrypt_file(link.c_str(), b.c_str(), kKey, 1), VEXO_FAILED);
    EXPECT_EQ(vexo_last_error(), kInvalid);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(a), kPlain);
    EXPECT_FALSE(vexo::test::Exists(b));
}

// The process's current folder, `dir` while this lives.
class CurrentFolder {
public:
    // The old folder is stored by the initializer, which runs before the body changes it. The
    // current folder belongs to the whole process, so while this object lives relative paths on
    // other threads change their meaning too.
    explicit CurrentFolder(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentFolder() {
        // The overload with an error code does not throw. An exception leaving a destructor would
        // end the process and hide the test's own result.
        std::error_code ec;
        std::filesystem::current_path(before_, ec);
    }
    // A copy would switch the folder back a second time, possibly in the middle of another test.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path before_;
};

// A bare file name names a file of the current folder, as source, destination or both. The
// file a.bin (kPlain) is encrypted by the call, and decrypted back by the reverse call.
struct BareNameCase {
    const char* name;
    const char* source;       // "@x": x by its full path; otherwise as written
    const char* destination;  // likewise
    int delete_source;
    // Must be in sorted order, since the names found on disk are sorted before the comparison.
    std::vector<std::string> names;  // the folder after encrypting
};
void PrintTo(const BareNameCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const BareNameCase kBareNameCases[] = {
    {"BareToBare", "a.bin", "b.bin", 0, {"a.bin", "b.bin"}},
    {"BareToFullPath", "a.bin", "@b.bin", 0, {"a.bin", "b.bin"}},
    {"FullPathToBare", "@a.bin", "b.bin", 0, {"a.bin", "b.bin"}},
    {"BareDeletingTheSource", "a.bin", "b.bin", 1, {"b.bin"}},
    {"BareInPlace", "a.bin", "a.bin", 1, {"a.bin"}},
    {"BareInPlaceUnderTwoSpellings", "a.bin", "./a.bin", 1, {"a.bin"}},
};
// clang-format on

class CapiBareName : public testing::TestWithParam<BareNameCase> {};

TEST_P(CapiBareName, IsAFileOfTheCurrentFolder) {
    const BareNameCase& c = GetParam();
    ScratchDir dir;
    // Turns the notation of the table into a path: "@b.bin" becomes b.bin under the scratch folder
    // by its full path, while "b.bin" and "./a.bin" are passed on as written.
    const auto path = [&](const std::string& p) { return p.starts_with('@') ? dir.Path(p.substr(1)) : p; };
    const std::string source = path(c.source), destination = path(c.destination);
    // The full path where the output must appear, however the destination is spelled: filename()
    // makes "./a.bin" into a.bin. Reading the result by this path shows that a bare name was taken
    // relative to the current folder.
    const std::string result = dir.Path(std::filesystem::path(destination).filename().string());
    WriteFile(dir.Path("a.bin"), kPlain);
    // Declared after `dir` and so destroyed before it: the process has left the folder by the time
    // the destructor of `dir` runs. Windows does not let a process's current folder be removed.
    const CurrentFolder here(dir.Root());

    ASSERT_EQ(vexo_encrypt_file(source.c_str(), destination.c_str(), kKey, c.delete_source), VEXO_OK);
    EXPECT_EQ(ToHex(ReadFile(result)), ToHex(kCipher));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    // directory_iterator gives the entries in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);  // no temporary file left, nothing written elsewhere

    // With delete_source = 1 and two names, a.bin is gone at this point and is made anew from the
    // cipher. With 0 it still exists, so the call must accept a destination that is already there.
    ASSERT_EQ(vexo_decrypt_file(destination.c_str(), source.c_str(), kKey, c.delete_source), VEXO_OK);
    EXPECT_EQ(ToHex(ReadFile(dir.Path("a.bin"))), ToHex(kPlain));
}

INSTANTIATE_TEST_SUITE_P(Names, CapiBareName, testing::ValuesIn(kBareNameCases), CaseName<BareNameCase>);

// A missing source, bare or not, is refused with the system's "not found", in both directions,
// and nothing is made.
TEST(CapiFileOutcomes, MissingSourceIsNotFound) {
    ScratchDir dir;
    const CurrentFolder here(dir.Root());
    for (const auto operation : {vexo_encrypt_file, vexo_decrypt_file}) {
        for (const std::string& missing : {std::string("missing.bin"), dir.Path("missing.bin")}) {
            EXPECT_EQ(operation(missing.c_str(), "b.bin", kKey, 0), VEXO_IO_ERROR) << missing;
            EXPECT_EQ(vexo_last_error(), kNotFound) << missing;
            // Source and destination are the same missing file, with in-place work allowed. The
            // answer must still be "not found", and no file may be created under that name.
            EXPECT_EQ(operation(missing.c_str(), missing.c_str(), kKey, 1), VEXO_IO_ERROR) << missing;
            EXPECT_EQ(vexo_last_error(), kNotFound) << missing;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));
}

// Holds a file the way a running job does, so that a job on it fails on its open.
class ExclusiveHold {
public:
    // Takes the hold at once or not at all, without waiting; the caller must check held(), since a
    // failure does not throw.
    explicit ExclusiveHold(const std::string& path) {
#ifdef _WIN32
        // Share mode 0 makes other opens of the file fail while this handle is open, including
        // those of the same process.
        handle_ = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        held_ = handle_ != INVALID_HANDLE_VALUE;
#else
        fd_ = ::open(path.c_str(), O_RDONLY);
        // A flock lock belongs to the open file description, so a second open in this same process
        // conflicts with it, and one process is enough for the test. The lock is advisory: it
        // stops only those who ask for a lock too. LOCK_NB makes a refusal come back at once.
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~ExclusiveHold() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        // Closing the descriptor also gives up the lock. The test is on fd_ and not on held_,
        // because the open may have succeeded where the lock was refused.
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    // A copy would close the same handle or descriptor twice.
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    bool held() const { return held_; }

private:
#ifdef _WIN32
    HANDLE handle_;
#else
    int fd_;
#endif
    bool held_;
};

#ifdef _WIN32
constexpr std::uint32_t kHeldElsewhere = ERROR_SHARING_VIOLATION;
#else
constexpr std::uint32_t kHeldElsewhere = EWOULDBLOCK;
#endif

TEST(CapiFileOutcomes, SourceHeldElsewhereIsAnIoErrorWithTheSystemCode) {
    ScratchDir dir;
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    WriteFile(a, kPlain);
    {
        // Lives only in this inner block. The file must be free again before it is read and
        // encrypted below, as on Windows even reading it would fail during the hold.
        ExclusiveHold hold(a);
        // Without this check, a hold that was not obtained would look like a fault in the calls
        // that follow.
        ASSERT_TRUE(hold.held());
        EXPECT_EQ(vexo_encrypt_file(a.c_str(), b.c_str(), kKey, 0), VEXO_IO_ERROR);
        EXPECT_EQ(vexo_last_error(), kHeldElsewhere);
        EXPECT_FALSE(vexo::test::Exists(b));
        // The in-place form must meet the same refusal, and the content check after the block
        // shows that it has not touched the file.
        EXPECT_EQ(vexo_encrypt_file(a.c_str(), a.c_str(), kKey, 1), VEXO_IO_ERROR);
        EXPECT_EQ(vexo_last_error(), kHeldElsewhere);
    }
    EXPECT_EQ(ReadFile(a), kPlain);
    // The next call describes itself only.
    EXPECT_EQ(vexo_encrypt_file(a.c_str(), b.c_str(), kKey, 0), VEXO_OK);
    // A success sets the code back to 0, so the sharing error of the earlier calls does not
    // linger.
    EXPECT_EQ(vexo_last_error(), 0u);
}

TEST(CapiFileOutcomes, SystemErrorBelongsToTheThreadThatGotIt) {
    ScratchDir dir;
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    WriteFile(a, kPlain);
    ExclusiveHold hold(a);
    ASSERT_TRUE(hold.held());
    // Gives this thread a known code of 0, whatever earlier tests left behind, so that the last
    // check can show that the other thread's error did not arrive here.
    ASSERT_EQ(vexo_encrypt_cfg("abc", 3, "", 0, nullptr, nullptr), VEXO_INVALID_ARGUMENT);  // sets 0 here
    // Both start with values that differ from the expected ones, so a thread that did nothing
    // would fail the test.
    int result = VEXO_OK;
    std::uint32_t error = 0;
    std::thread other([&] {
        result = vexo_decrypt_file(a.c_str(), b.c_str(), kKey, 0);
        // Has to be read inside the thread that made the call. The join below then makes both
        // variables safe to read on the test's thread.
        error = vexo_last_error();
    });
    other.join();
    EXPECT_EQ(result, VEXO_IO_ERROR);
    EXPECT_EQ(error, kHeldElsewhere);
    EXPECT_EQ(vexo_last_error(), 0u);
}

// --- the rest ----------------------------------------------------------------------------------

// The _ex forms: threads share a large file's blocks and give the same bytes; progress comes on
// the calling thread and ends at the size; a cancel answers VEXO_CANCELLED and leaves nothing.
TEST(CapiFileOptions, ThreadsProgressAndCancel) {
    ScratchDir dir;
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin"), c = dir.Path("c.bin");
    std::string plain, cipher;
    // Makes 393217 blocks, one more than 3 MiB; with the tail of three the file has 3145739 bytes,
    // so its size is no multiple of a block. Blocks are enciphered independently, so the expected
    // output is simply the known cipher block repeated.
    for (int i = 0; i < (3 << 20) / 8 + 1; ++i) {
        plain += kPlain;
        cipher += kCipher;
    }
    plain += "xyz";
    cipher += "xyz";
    WriteFile(a, plain);

    // What the progress callback records. `caller` is set when the object is built, on the test's
    // thread, and `elsewhere` stays true once a call has come from another thread.
    struct Seen {
        std::vector<std::uint64_t> done;
        std::uint64_t total = 0;
        std::thread::id caller = std::this_thread::get_id();
        bool elsewhere = false;
    } seen;
    vexo_file_options o{};
    // The library goes by this size, so it must be set after the struct is zeroed. Size 0 counts
    // as no options, and a size that fits no known form of the struct is refused, as the end of
    // the test shows.
    o.struct_size = sizeof o;
    o.threads = 4;
    // A lambda without captures converts to the C function pointer; its state has to travel
    // through `context`.
    o.progress = [](std::uint64_t done, std::uint64_t total, void* context) {
        auto& s = *static_cast<Seen*>(context);
        s.done.push_back(done);
        s.total = total;
        s.elsewhere = s.elsewhere || std::this_thread::get_id() != s.caller;
    };
    o.context = &seen;
    ASSERT_EQ(vexo_encrypt_file_ex(a.c_str(), b.c_str(), kKey, 0, &o), VEXO_OK);
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print some 3 MiB of bytes on a
    // failure.
    EXPECT_TRUE(ReadFile(b) == cipher);
    ASSERT_FALSE(seen.done.empty());
    EXPECT_EQ(seen.done.back(), plain.size());
    EXPECT_EQ(seen.total, plain.size());
    EXPECT_FALSE(seen.elsewhere);
    // No options, or options of size 0: the plain function.
    ASSERT_EQ(vexo_decrypt_file_ex(b.c_str(), c.c_str(), kKey, 0, nullptr), VEXO_OK);
    EXPECT_TRUE(ReadFile(c) == plain);
    vexo_file_options none{};
    ASSERT_EQ(vexo_decrypt_file_ex(b.c_str(), c.c_str(), kKey, 0, &none), VEXO_OK);

    // Set before the call, so the cancel is already there when the work starts and the outcome
    // does not depend on timing.
    volatile int stop = 1;
    o.progress = nullptr;
    o.cancel = &stop;
    // Gives the destination a content of its own, so that a cancelled job which had replaced or
    // emptied it would be noticed.
    WriteFile(b, "the older destination");
    EXPECT_EQ(vexo_encrypt_file_ex(a.c_str(), b.c_str(), kKey, 0, &o), VEXO_CANCELLED);
#ifdef _WIN32
    EXPECT_EQ(vexo_last_error(), static_cast<std::uint32_t>(ERROR_CANCELLED));
#else
    EXPECT_EQ(vexo_last_error(), static_cast<std::uint32_t>(ECANCELED));
#endif
    EXPECT_EQ(ReadFile(b), "the older destination");
    // Cancelling an in-place job must leave the source whole, although delete_source is 1.
    EXPECT_EQ(vexo_encrypt_file_ex(a.c_str(), a.c_str(), kKey, 1, &o), VEXO_CANCELLED);
    EXPECT_TRUE(ReadFile(a) == plain);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) files += e.is_regular_file();
    // The folder is counted because a temporary file left by either cancelled job would show up
    // only here.
    EXPECT_EQ(files, 3u);  // a, b, c: no new file left

    o.struct_size = 1;  // no version had such a struct
    EXPECT_EQ(vexo_encrypt_file_ex(a.c_str(), b.c_str(), kKey, 0, &o), VEXO_INVALID_ARGUMENT);
}

TEST(CapiVersion, IsTheProjectVersion) { EXPECT_STREQ(vexo_version(), VEXO_EXPECTED_VERSION); }

// The header's macros: the string is the parts, and both are the library's and the project's.
TEST(CapiVersion, HeaderMacrosAreTheLibrarysVersion) {
    EXPECT_STREQ(VEXOCRYPT_VERSION_STRING, VEXO_EXPECTED_VERSION);
    EXPECT_STREQ(VEXOCRYPT_VERSION_STRING, vexo_version());
    // Rebuilt from the three numbers, so that changing the version string without its parts, or
    // the reverse, fails: 1, 2 and 3 must stand beside "1.2.3".
    const std::string parts = std::to_string(VEXOCRYPT_VERSION_MAJOR) + "." + std::to_string(VEXOCRYPT_VERSION_MINOR) +
                              "." + std::to_string(VEXOCRYPT_VERSION_PATCH);
    EXPECT_EQ(parts, VEXO_EXPECTED_VERSION);
}

TEST(CapiResultStrings, EachCodeHasItsOwn) {
    // Listed by hand: a new result code gets its checks for a text of its own only when it is
    // added here.
    const int codes[] = {VEXO_OK,
                         VEXO_FAILED,
                         VEXO_IO_ERROR,
                         VEXO_OUT_OF_MEMORY,
                         VEXO_CHECKSUM_MISMATCH,
                         VEXO_INVALID_ARGUMENT,
                         VEXO_INTERNAL_ERROR,
                         VEXO_CANCELLED};
    for (int a : codes) {
        EXPECT_STRNE(vexo_result_string(a), "unknown result") << a;
        for (int b : codes) {
            if (a != b) {
                EXPECT_STRNE(vexo_result_string(a), vexo_result_string(b)) << a << " " << b;
            }
        }
    }
    EXPECT_STREQ(vexo_result_string(-1), "unknown result");
    // Takes VEXO_CANCELLED to be the highest code. A code added after it has to take its place in
    // this line.
    EXPECT_STREQ(vexo_result_string(VEXO_CANCELLED + 1), "unknown result");
}

// --- bytes ------------------------------------------------------------------------------------

struct BytesCase {
    const char* name;
    std::string key;
    std::string plain;
    std::string cipher;
};
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

// "k" is the key "k???????"; its block answer and the SP 800-17 row as an independent DES gives
// them.
// clang-format off
const BytesCase kBytesCases[] = {
    {"Empty", "k", "", ""},
    {"OneByte", "k", "0", "0"},
    {"SevenBytes", "k", "0123456", "0123456"},
    {"OneBlock", "k", "01234567", HexBytes("360D7ABC9D34618F")},
    {"BlockAndOneByte", "k", "012345678", HexBytes("360D7ABC9D34618F") + "8"},
    {"TwoBlocksAndOneByte", "k", "0123456701234567x", HexBytes("360D7ABC9D34618F360D7ABC9D34618F") + "x"},
    {"KeyEndsAtZeroByte", std::string("k\0zz", 4), "01234567", HexBytes("360D7ABC9D34618F")},
    {"VariablePlaintextRow1", std::string(8, '\x01'), HexBytes("8000000000000000") + "xyz",
     HexBytes("95F8A5E5DD31D900") + "xyz"},
    {"EmptyKey", "", HexBytes("0123456789ABCDEF"), HexBytes("52740FE45B2EBEAD")},
};
// clang-format on

class CapiBytes : public testing::TestWithParam<BytesCase> {};

// One buffer goes through both directions, since these functions write over their input. The
// length never changes, and data shorter than a block comes out as it went in.
TEST_P(CapiBytes, InPlaceKnownAnswerAndBack) {
    const BytesCase& c = GetParam();
    std::string data = c.plain;
    // An empty std::string has a pointer that is not null, so null is passed on purpose to test
    // that form of the empty key.
    const void* key = c.key.empty() ? nullptr : c.key.data();  // NULL with 0 is the empty key
    ASSERT_EQ(vexo_encrypt_bytes(data.data(), data.size(), key, c.key.size()), VEXO_OK);
    EXPECT_EQ(ToHex(data), ToHex(c.cipher));
    ASSERT_EQ(vexo_decrypt_bytes(data.data(), data.size(), key, c.key.size()), VEXO_OK);
    EXPECT_EQ(ToHex(data), ToHex(c.plain));
    EXPECT_EQ(vexo_last_error(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CapiBytes, testing::ValuesIn(kBytesCases), CaseName<BytesCase>);

// The bytes functions give what the file functions write for a file of the same bytes, at the
// lengths around the block boundaries and one of many blocks.
TEST(CapiBytesAgainstFiles, SameBytesAsTheFileFunctions) {
    std::mt19937 random(20261225);
    const char key[] = "a key";
    ScratchDir dir;
    const std::string plainPath = dir.Path("plain.bin"), cipherPath = dir.Path("cipher.bin");
    // No byte at all, less than a block, the lengths next to one block, two blocks and one byte,
    // and 512 blocks with a tail of 3.
    for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 17u, 4099u}) {
        std::string plain(n, '\0');
        for (char& ch : plain) ch = static_cast<char>(random() & 0xFF);
        WriteFile(plainPath, plain);
        ASSERT_EQ(vexo_encrypt_file(plainPath.c_str(), cipherPath.c_str(), key, 0), VEXO_OK) << n;
        const std::string fromFile = ReadFile(cipherPath);
        ASSERT_EQ(fromFile.size(), n);
        std::string data = plain;
        // The file function reads the key as a C string, so strlen gives this call the same key
        // bytes.
        ASSERT_EQ(vexo_encrypt_bytes(data.data(), n, key, std::strlen(key)), VEXO_OK) << n;
        EXPECT_EQ(ToHex(data), ToHex(fromFile)) << n;
        EXPECT_EQ(data.substr(n - n % 8), plain.substr(n - n % 8)) << n;
        // Matching the file's bytes would also hold if neither function did anything, so the first
        // block must differ from the plain one. Below 8 bytes there is no whole block and nothing
        // to change.
        if (n >= 8) {
            EXPECT_NE(data.substr(0, 8), plain.substr(0, 8)) << n;
        }
        ASSERT_EQ(vexo_decrypt_bytes(data.data(), n, key, std::strlen(key)), VEXO_OK) << n;
        EXPECT_EQ(ToHex(data), ToHex(plain)) << n;
    }
}

TEST(CapiBytesArguments, NullPointersWithLengthsAreRefusedUntouched) {
    std::string data = "01234567";
    using Function = int (*)(void*, size_t, const void*, size_t) noexcept;
    // Since C++17 noexcept is part of a function's type, so this conversion also checks at compile
    // time that both functions are declared with it.
    for (const Function f : {Function{vexo_encrypt_bytes}, Function{vexo_decrypt_bytes}}) {
        EXPECT_EQ(f(nullptr, 8, "k", 1), VEXO_INVALID_ARGUMENT);
        EXPECT_EQ(f(data.data(), data.size(), nullptr, 1), VEXO_INVALID_ARGUMENT);
        EXPECT_EQ(data, "01234567");
        // With both lengths 0 there is nothing to read or write, so null pointers are accepted and
        // the call succeeds.
        EXPECT_EQ(f(nullptr, 0, nullptr, 0), VEXO_OK);
    }
}

// --- streams --------------------------------------------------------------------------------

// Runs `data` through a new stream in pieces of the given lengths, in turn and repeated; the
// output of every call, checked against what it may write.
std::string ThroughStream(int encrypt, const std::string& key, const std::string& data,
                          const std::vector<std::size_t>& pieces) {
    vexo_stream* stream = vexo_stream_new(encrypt, key.data(), key.size());
    EXPECT_NE(stream, nullptr);
    // ASSERT_ macros can be used only in functions that return void, so the early return is
    // written out.
    if (stream == nullptr) return "";
    std::string out;
    // `held` models the bytes the stream keeps back between calls, always 0 to 7, and gives the
    // expected output size of each call.
    std::size_t at = 0, held = 0;
    // Ends when the data is used up, so `pieces` needs at least one length above 0 or the loop
    // would never finish. For empty data the body is skipped and only the finish call runs.
    for (std::size_t i = 0; at < data.size(); ++i) {
        const std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
        // Enough for any call: at most 7 bytes are held, so no more than n + 7 can come out.
        std::string block(n + 7, '\0');
        std::size_t written = 99;
        EXPECT_EQ(vexo_stream_update(stream, data.data() + at, n, block.data(), block.size(), &written), VEXO_OK);
        // With pieces 3, 0, 13: the first call holds 3 and writes 0, the empty one changes
        // nothing, and the third has 3 + 13 = 16 bytes and writes both blocks, which leaves 0
        // held.
        EXPECT_EQ(written, (held + n) / 8 * 8) << "at " << at;
        held = (held + n) % 8;
        out += block.substr(0, written);
        at += n;
    }
    // The longest tail a stream can hold; 8 bytes would already have been written as a block.
    char tail[7];
    std::size_t written = 99;
    EXPECT_EQ(vexo_stream_finish(stream, tail, sizeof tail, &written), VEXO_OK);
    EXPECT_EQ(written, held);
    out.append(tail, written);
    vexo_stream_free(stream);
    return out;
}

struct StreamCase {
    const char* name;
    // Used in turn and then from the start again; at least one length must be above 0.
    std::vector<std::size_t> pieces;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

const StreamCase kStreamCases[] = {
    {"Whole", {1000}},
    {"OneByte", {1}},
    {"SevenBytes", {7}},
    {"Blocks", {8}},
    {"NineBytes", {9}},
    {"Mixed", {3, 0, 13, 5}},
    {"EmptyPiecesBetween", {0, 2}},
    {"Large", {17, 300}},
};

class CapiStreams : public testing::TestWithParam<StreamCase> {};

// The known answer of kBytesCases' "k" rows, and 4099 bytes as vexo_encrypt_bytes gives them,
// however they are cut.
TEST_P(CapiStreams, PiecesGiveTheBytesLayout) {
    const std::vector<std::size_t>& pieces = GetParam().pieces;
    EXPECT_EQ(ToHex(ThroughStream(1, "k", "0123456701234567x", pieces)),
              ToHex(HexBytes("360D7ABC9D34618F360D7ABC9D34618F") + "x"));
    EXPECT_EQ(ThroughStream(0, "k", HexBytes("360D7ABC9D34618F360D7ABC9D34618F") + "x", pieces), "0123456701234567x");
    EXPECT_EQ(ThroughStream(1, "k", "", pieces), "");

    std::mt19937 random(7);
    std::string plain(4099, '\0');
    for (char& ch : plain) ch = static_cast<char>(random() & 0xFF);
    std::string whole = plain;
    // The reference is made in one call, so the streams are measured against the bytes functions
    // and not just against themselves.
    ASSERT_EQ(vexo_encrypt_bytes(whole.data(), whole.size(), "key", 3), VEXO_OK);
    const std::string cipher = ThroughStream(1, "key", plain, pieces);
    EXPECT_EQ(ToHex(cipher), ToHex(whole));
    EXPECT_EQ(ToHex(ThroughStream(0, "key", cipher, pieces)), ToHex(plain));
}

INSTANTIATE_TEST_SUITE_P(Pieces, CapiStreams, testing::ValuesIn(kStreamCases), CaseName<StreamCase>);

// An output too small for a call takes nothing and says how much the call writes; the stream
// goes on as if the call had not been made.
TEST(CapiStreamArguments, SmallOutputAndNullPointers) {
    vexo_stream* stream = vexo_stream_new(1, "k", 1);
    ASSERT_NE(stream, nullptr);
    char out[16];
    std::size_t written = 99;
    // An output size of 0 is fine when nothing is to be written: three bytes make no block and are
    // only held.
    ASSERT_EQ(vexo_stream_update(stream, "012", 3, out, 0, &written), VEXO_OK);
    EXPECT_EQ(written, 0u);
    // The 3 held bytes and these 10 make 13, so one block of 8 would be written and 7 bytes of
    // room are too few. The call is refused, and `written` gives the size needed.
    EXPECT_EQ(vexo_stream_update(stream, "4567012345", 10, out, 7, &written), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(vexo_stream_update(nullptr, "3", 1, out, sizeof out, &written), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(vexo_stream_update(stream, nullptr, 1, out, sizeof out, &written), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(vexo_stream_update(stream, "3", 1, nullptr, 1, &written), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(vexo_stream_update(stream, "3", 1, out, sizeof out, nullptr), VEXO_INVALID_ARGUMENT);
    // The refused calls have added nothing, so 3 bytes are still held. They do not fit into 2, and
    // the stream stays open for another try.
    EXPECT_EQ(vexo_stream_finish(stream, out, 2, &written), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(written, 3u);
    // Completes the "012" held since the first call to the block "01234567" and leaves "xy". Had a
    // refused call taken in bytes, the block would come out differently.
    ASSERT_EQ(vexo_stream_update(stream, "34567xy", 7, out, sizeof out, &written), VEXO_OK);
    EXPECT_EQ(ToHex(std::string(out, written)), "360D7ABC9D34618F");
    ASSERT_EQ(vexo_stream_finish(stream, out, sizeof out, &written), VEXO_OK);
    EXPECT_EQ(std::string(out, written), "xy");
    // A finished stream starts again.
    ASSERT_EQ(vexo_stream_update(stream, "01234567", 8, out, sizeof out, &written), VEXO_OK);
    EXPECT_EQ(ToHex(std::string(out, written)), "360D7ABC9D34618F");
    vexo_stream_free(stream);
    vexo_stream_free(nullptr);
    // A null key with a length above 0 gives no stream, so there is nothing to free.
    EXPECT_EQ(vexo_stream_new(1, nullptr, 1), nullptr);
}

// Memory that holds no stream, given as one: zeros (what a freed stream's tag becomes) and other
// bytes. Each function refuses it and leaves it as it is.
TEST(CapiStreamArguments, MemoryThatIsNoStreamIsRefusedUntouched) {
    for (const unsigned char fill : {static_cast<unsigned char>(0x00), static_cast<unsigned char>(0xA5)}) {
        alignas(std::max_align_t) unsigned char memory[256];
        std::memset(memory, fill, sizeof memory);
        auto* notAStream = reinterpret_cast<vexo_stream*>(memory);
        char out[16];
        std::size_t written = 99;
        EXPECT_EQ(vexo_stream_update(notAStream, "01234567", 8, out, sizeof out, &written), VEXO_INVALID_ARGUMENT);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(vexo_stream_finish(notAStream, out, sizeof out, &written), VEXO_INVALID_ARGUMENT);
        vexo_stream_free(notAStream);
        EXPECT_EQ(std::count(std::begin(memory), std::end(memory), fill), static_cast<std::ptrdiff_t>(sizeof memory))
            << "fill " << int{fill};
    }
}

// A stream used after vexo_stream_free, and freed again: both refused, and the second free
// releases nothing. Its memory must stay valid for the test to look (reading freed memory is
// what the address sanitizer rightly reports), so HeldFrees keeps what is freed meanwhile.
TEST(CapiStreamArguments, AFreedStreamIsRefusedAndNotFreedTwice) {
    vexo_stream* stream = vexo_stream_new(1, "k", 1);
    ASSERT_NE(stream, nullptr);
    char out[16];
    std::size_t written = 99;
    ASSERT_EQ(vexo_stream_update(stream, "012", 3, out, sizeof out, &written), VEXO_OK);
    const HeldFrees held;
    vexo_stream_free(stream);
    if (held.Times(stream) == 0)
        GTEST_SKIP() << "the library's frees do not pass through this program's operator delete (a DLL with a run "
                        "time of its own)";
    EXPECT_EQ(held.Times(stream), 1);
    EXPECT_EQ(vexo_stream_update(stream, "34567", 5, out, sizeof out, &written), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(vexo_stream_finish(stream, out, sizeof out, &written), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(written, 0u);
    const int frees = held.Count();
    vexo_stream_free(stream);
    EXPECT_EQ(held.Times(stream), 1) << "freed twice";
    EXPECT_EQ(held.Count(), frees);
}

// --- vexo_check_cfg ----------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    std::string cfg;
    int result;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// 43 bytes: digits at 0 to 31, the cipher block at 32 to 39, the tail after it. The row
// ChangedBlockByte replaces index 33, the second byte of the block.
const std::string kBlockAndTail =
    "31D14954E6D964E416118E9CD2266024" + HexBytes("95F8A5E5DD31D900") + "xyz";  // MD5 of the cipher bytes

// clang-format off
const CheckCase kCheckCases[] = {
    {"Intact", kAbcDigest + "abc", VEXO_OK},
    {"IntactBlockAndTail", kBlockAndTail, VEXO_OK},
    {"ChangedCipherByte", kAbcDigest + "abd", VEXO_CHECKSUM_MISMATCH},
    {"ChangedChecksumDigit", "800150983CD24FB0D6963F7D28E17F72abc", VEXO_CHECKSUM_MISMATCH},
    {"ChangedBlockByte", kBlockAndTail.substr(0, 33) + "\x01" + kBlockAndTail.substr(34), VEXO_CHECKSUM_MISMATCH},
    {"Cut", kAbcDigest + "ab", VEXO_CHECKSUM_MISMATCH},
    {"CutIntoTheChecksum", kAbcDigest.substr(0, 31), VEXO_CHECKSUM_MISMATCH},
    {"ShorterThanChecksum", "abc", VEXO_CHECKSUM_MISMATCH},
    {"LowercaseChecksum", "900150983cd24fb0d6963f7d28e17f72abc", VEXO_CHECKSUM_MISMATCH},
    {"ChecksumOfNothing", kEmptyDigest, VEXO_OK},
    {"Empty", "", VEXO_FAILED},
};
// clang-format on

class CapiCheckCfg : public testing::TestWithParam<CheckCase> {};

// The check takes no key, so VEXO_OK says only that checksum and cipher bytes agree. The checksum
// of nothing therefore passes here, although vexo_decrypt_cfg answers VEXO_FAILED for the same
// string.
TEST_P(CapiCheckCfg, ResultCode) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(vexo_check_cfg(c.cfg.data(), c.cfg.size()), c.result) << vexo_result_string(c.result);
    EXPECT_EQ(vexo_last_error(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Strings, CapiCheckCfg, testing::ValuesIn(kCheckCases), CaseName<CheckCase>);

TEST(CapiCheckCfgArguments, NullPointer) {
    EXPECT_EQ(vexo_check_cfg(nullptr, 3), VEXO_INVALID_ARGUMENT);
    EXPECT_EQ(vexo_check_cfg(nullptr, 0), VEXO_FAILED);  // the empty string
}

// --- sizes that describe no memory -------------------------------------------------------------

// The functions that take a size other than the configuration-string pair (kArgumentCases), each
// given one of the sizes above with a small buffer: refused, the buffer unchanged, and a stream
// that held `held` bytes before goes on as if the call had not been made.
enum class SizedCall {
    EncryptBytes,     // vexo_encrypt_bytes(buffer, size, "k", 1)
    DecryptBytes,     // vexo_decrypt_bytes(buffer, size, "k", 1)
    BytesKey,         // vexo_encrypt_bytes(buffer, 8, "k", size)
    StreamNewKey,     // vexo_stream_new(1, "k", size): NULL is the refusal
    StreamUpdateIn,   // vexo_stream_update(stream, buffer, size, out, 64, &written)
    StreamUpdateOut,  // vexo_stream_update(stream, buffer, 8, out, size, &written)
    StreamFinishOut,  // vexo_stream_finish(stream, out, size, &written)
    CheckCfg,         // vexo_check_cfg(buffer, size)
    MessageUtf8,      // vexo_message_utf8(buffer, size): NULL is the refusal
};

struct SizeCase {
    const char* name;
    SizedCall call;
    size_t size;
    size_t held;  // bytes the stream holds before the call ("012" and more of "0123456")
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const SizeCase kSizeCases[] = {
    {"EncryptBytesSizeMax", SizedCall::EncryptBytes, kSizeMax, 0},
    {"EncryptBytesSizeMaxLess7", SizedCall::EncryptBytes, kSizeMaxLess7, 0},
    {"EncryptBytesFromAFailedRead", SizedCall::EncryptBytes, kFailedRead, 0},
    {"EncryptBytesBeyondAnyObject", SizedCall::EncryptBytes, kBeyondAnyObject, 0},
    {"DecryptBytesSizeMax", SizedCall::DecryptBytes, kSizeMax, 0},
    {"DecryptBytesFromAFailedRead", SizedCall::DecryptBytes, kFailedRead, 0},
    {"BytesKeySizeMax", SizedCall::BytesKey, kSizeMax, 0},
    {"StreamNewKeySizeMax", SizedCall::StreamNewKey, kSizeMax, 0},
    {"StreamNewKeyFromAFailedRead", SizedCall::StreamNewKey, kFailedRead, 0},
    {"StreamUpdateSizeMax", SizedCall::StreamUpdateIn, kSizeMax, 0},
    {"StreamUpdateSizeMaxLess7", SizedCall::StreamUpdateIn, kSizeMaxLess7, 0},
    {"StreamUpdateSizeMaxLess7AfterAHeldTail", SizedCall::StreamUpdateIn, kSizeMaxLess7, 7},
    // With 3 bytes held, SIZE_MAX - 3 + 1 is the first size whose sum with them wraps to 0.
    {"StreamUpdateWrapsWithTheHeldTail", SizedCall::StreamUpdateIn, SIZE_MAX - 3 + 1, 3},
    {"StreamUpdateFromAFailedRead", SizedCall::StreamUpdateIn, kFailedRead, 3},
    {"StreamUpdateBeyondAnyObject", SizedCall::StreamUpdateIn, kBeyondAnyObject, 0},
    // Below PTRDIFF_MAX alone, beyond it with the held bytes: no output could hold the sum either.
    {"StreamUpdateBeyondAnyObjectWithTheHeldTail", SizedCall::StreamUpdateIn, static_cast<size_t>(PTRDIFF_MAX) - 3 + 1,
     3},
    {"StreamUpdateOutputSizeMax", SizedCall::StreamUpdateOut, kSizeMax, 3},
    {"StreamFinishOutputSizeMax", SizedCall::StreamFinishOut, kSizeMax, 3},
    {"StreamFinishOutputFromAFailedRead", SizedCall::StreamFinishOut, kFailedRead, 5},
    // Never "empty" (VEXO_FAILED): that is size 0 alone.
    {"CheckCfgSizeMax", SizedCall::CheckCfg, kSizeMax, 0},
    {"CheckCfgSizeMaxLess7", SizedCall::CheckCfg, kSizeMaxLess7, 0},
    {"CheckCfgFromAFailedRead", SizedCall::CheckCfg, kFailedRead, 0},
    {"CheckCfgBeyondTheFormat", SizedCall::CheckCfg, kBeyondTheFormat, 0},
    {"MessageSizeMax", SizedCall::MessageUtf8, kSizeMax, 0},
};
// clang-format on

class CapiSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(CapiSizes, ThatDescribeNoMemoryAreRefusedUnread) {
    const SizeCase& c = GetParam();
    const std::string before = kAbcDigest + "abc" + std::string(29, 'x');  // 64 bytes
    std::string buffer = before;
    std::array<char, 64> out{};
    size_t written = 99;
    vexo_stream* stream = vexo_stream_new(1, "k", 1);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(vexo_stream_update(stream, "0123456", c.held, out.data(), out.size(), &written), VEXO_OK);
    ASSERT_EQ(written, 0u);
    written = 99;
    int result = VEXO_OK;
    switch (c.call) {
    case SizedCall::EncryptBytes: result = vexo_encrypt_bytes(buffer.data(), c.size, "k", 1); break;
    case SizedCall::DecryptBytes: result = vexo_decrypt_bytes(buffer.data(), c.size, "k", 1); break;
    case SizedCall::BytesKey: result = vexo_encrypt_bytes(buffer.data(), 8, "k", c.size); break;
    case SizedCall::StreamNewKey: {
        vexo_stream* other = vexo_stream_new(1, "k", c.size);
        result = other == nullptr ? VEXO_INVALID_ARGUMENT : VEXO_OK;
        vexo_stream_free(other);
        break;
    }
    case SizedCall::StreamUpdateIn:
        result = vexo_stream_update(stream, buffer.data(), c.size, out.data(), out.size(), &written);
        break;
    case SizedCall::StreamUpdateOut:
        result = vexo_stream_update(stream, buffer.data(), 8, out.data(), c.size, &written);
        break;
    case SizedCall::StreamFinishOut: result = vexo_stream_finish(stream, out.data(), c.size, &written); break;
    case SizedCall::CheckCfg: result = vexo_check_cfg(buffer.data(), c.size); break;
    case SizedCall::MessageUtf8:
        result = vexo_message_utf8(buffer.data(), c.size) == nullptr ? VEXO_INVALID_ARGUMENT : VEXO_OK;
        break;
    }
    EXPECT_EQ(result, VEXO_INVALID_ARGUMENT) << vexo_result_string(result);
    EXPECT_EQ(buffer, before);
    if (c.call == SizedCall::StreamUpdateIn || c.call == SizedCall::StreamUpdateOut ||
        c.call == SizedCall::StreamFinishOut) {
        EXPECT_EQ(written, 0u) << "refused for its size, not for a small output";
    }
    // The stream still holds what it held, and goes on.
    ASSERT_EQ(vexo_stream_update(stream, "7", 1, out.data(), out.size(), &written), VEXO_OK);
    EXPECT_EQ(written, c.held == 7 ? 8u : 0u);
    ASSERT_EQ(vexo_stream_finish(stream, out.data(), out.size(), &written), VEXO_OK);
    EXPECT_EQ(std::string(out.data(), written), c.held == 7 ? "" : std::string("0123456", c.held) + "7");
    vexo_stream_free(stream);
}

INSTANTIATE_TEST_SUITE_P(Wrapping, CapiSizes, testing::ValuesIn(kSizeCases), CaseName<SizeCase>);

}  // namespace

// This program's allocation functions (the standard lets a program replace them): malloc and
// free, and HeldFrees' chance to keep what is freed. The other forms (arrays, nothrow) call these.
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (p != nullptr && !HeldFrees::Hold(p)) std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
