// Inputs too large for the process: a source file bigger than the process may hold streams
// through in windows (natively under an address-space limit of 256 MiB, through the 32-bit DLL
// a file past 4 GiB), with its blocks checked at sampled offsets against known answers;
// configuration strings beyond the ByteString limit are refused before anything is copied.
//
// The large sources are sparse: made with SetEndOfFile (Win32) or truncate (POSIX), so they
// take no room on disk; their results do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "library/crypt_unit.h"
#include "platform/platform.h"
#include "support/scratch_dir.h"
#include "support/test_util.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

constexpr char kHead[] = "the first bytes.";  // 16 bytes at the start
constexpr char kTail[] = "and the last 16.";  // 16 bytes at the end

// A sparse file of `size` bytes with kHead at its start and kTail at its end. Answers why not
// when that cannot be made, or when the file system gives it real room (then the test would
// fill the disk instead); empty on success.
std::string MakeSparse(const std::string& path, std::uint64_t size) {
#ifdef _WIN32
    // Wine answers GetCompressedFileSize with the file's size; the free room on the volume
    // tells how much the file really took.
    const auto freeBytes = [&] {
        ULARGE_INTEGER available{};
        const std::string folder = path.substr(0, path.find_last_of('\\') + 1);
        return GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr) ? available.QuadPart : 0;
    };
    const std::uint64_t freeBefore = freeBytes();
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "CreateFileA: error " + std::to_string(GetLastError());
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!sized) return "SetEndOfFile: error " + std::to_string(error);
    const std::uint64_t freeAfter = freeBytes();
    // Others may write meanwhile: what counts is that the room did not drop by the file's size.
    const std::uint64_t allocated = freeBefore > freeAfter ? freeBefore - freeAfter : 0;
#else
    { std::ofstream create(path, std::ios::binary); }
    fs::resize_file(path, size);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "stat failed";
    const std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
#endif
    if (allocated > (std::uint64_t{1} << 30)) return "not sparse: " + std::to_string(allocated) + " bytes allocated";
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.write(kHead, 16);
    f.seekp(static_cast<std::streamoff>(size - 16));
    f.write(kTail, 16);
    return f ? std::string() : std::string("cannot write the marks");
}

// The file is still the sparse source: its size and both marks.
::testing::AssertionResult Intact(const std::string& path, std::uint64_t size) {
    std::error_code ec;
    const auto now = fs::file_size(path, ec);
    if (ec) return ::testing::AssertionFailure() << path << " is gone";
    if (now != size) return ::testing::AssertionFailure() << path << " has " << now << " bytes";
    std::ifstream f(path, std::ios::binary);
    char head[16], tail[16];
    f.read(head, 16);
    f.seekg(static_cast<std::streamoff>(size - 16));
    f.read(tail, 16);
    if (!f || std::string(head, 16) != kHead || std::string(tail, 16) != kTail)
        return ::testing::AssertionFailure() << path << " has other content";
    return ::testing::AssertionSuccess();
}

// Known answers for the key text "key" (DES key 6B 65 79 3F 3F 3F 3F 3F: completed with "?"),
// from `openssl enc -des-ecb -nopad -K 6b65793f3f3f3f3f`: eight zero bytes, and the two blocks
// of each mark.
constexpr char kZeroBlockCipher[] = "29EA248448776AA0";
constexpr char kHeadCipher[] = "767E7B12F7FFFC1A0C0CE56F86C97C6E";
constexpr char kTailCipher[] = "78BBD6D89EE2E779E74D93BF1F2484A6";

// The encryption of MakeSparse(size): its size, the marks' cipher blocks at both ends, and the
// zero block's cipher at each of `samples` (offsets of whole blocks between the marks).
::testing::AssertionResult EncryptedSparse(const std::string& path, std::uint64_t size,
                                           const std::vector<std::uint64_t>& samples) {
    std::error_code ec;
    const auto now = fs::file_size(path, ec);
    if (ec) return ::testing::AssertionFailure() << path << " is missing";
    if (now != size) return ::testing::AssertionFailure() << path << " has " << now << " bytes, not " << size;
    std::ifstream f(path, std::ios::binary);
    const auto at = [&](std::uint64_t offset, std::size_t n) {
        std::string bytes(n, '\0');
        f.seekg(static_cast<std::streamoff>(offset));
        f.read(bytes.data(), static_cast<std::streamsize>(n));
        return test::ToHex(bytes);
    };
    if (at(0, 16) != kHeadCipher) return ::testing::AssertionFailure() << "the head: " << at(0, 16);
    if (at(size - 16, 16) != kTailCipher) return ::testing::AssertionFailure() << "the tail: " << at(size - 16, 16);
    for (const std::uint64_t s : samples)
        if (at(s, 8) != kZeroBlockCipher)
            return ::testing::AssertionFailure() << "the block at " << s << ": " << at(s, 8);
    return ::testing::AssertionSuccess();
}

// Offsets of whole blocks spread over a file of `size` bytes, the slice and window edges near
// 4 MiB among them, and past 4 GiB where the file reaches so far.
std::vector<std::uint64_t> Samples(std::uint64_t size) {
    std::vector<std::uint64_t> samples = {16, (std::uint64_t{4} << 20) - 8, std::uint64_t{4} << 20, size / 2 / 8 * 8,
                                          size - 24};
    if (size > (std::uint64_t{1} << 32) + 64)
        for (const std::uint64_t s : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 8, (std::uint64_t{9} << 29)})
            if (s + 24 < size) samples.push_back(s);
    return samples;
}

bool LongTests() {
    const char* v = std::getenv("VEXO_LONG_TESTS");
    return v != nullptr && std::string(v) == "1";
}

#ifndef _WIN32
// Runs `body` in a child process whose address space is limited to `limit` bytes; answers its
// exit status (-1 when it did not exit normally).
template <class Body>
int InChild(rlim_t limit, Body body) {
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        if (limit != RLIM_INFINITY) {
            const rlimit rl{limit, limit};
            if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(100);
        }
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The job streams its source: a 1 GiB file encrypts in a process that may have 256 MiB of
// address space, on all the processors it may use, with the source unchanged.
TEST(LargeSource, StreamsThroughAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer";
#endif
    ScratchDir dir;
    const std::string s = dir.Path("large.bin"), d = dir.Path("out.bin");
    const std::uint64_t size = (std::uint64_t{1} << 30) + 8 * 1001;  // no multiple of a slice or a window
    const std::string why = MakeSparse(s, size);
    if (!why.empty()) GTEST_SKIP() << "no sparse file of 1 GiB: " << why;
    const int status = InChild(rlim_t{256} << 20, [&] {
        filecipher::JobOptions options;
        options.threads = platform::UsableProcessors();
        try {
            return CommonEncryptFile(s.c_str(), d.c_str(), "key", false, nullptr, options) ? 0 : 1;
        } catch (const std::bad_alloc&) {
            return 2;
        } catch (...) {
            return 3;
        }
    });
    const char* meaning[] = {"true", "false", "std::bad_alloc", "another error"};
    ASSERT_TRUE(status >= 0 && status <= 3) << "the child ended with " << status;
    ASSERT_STREQ(meaning[status], "true");
    EXPECT_TRUE(Intact(s, size));
    EXPECT_TRUE(EncryptedSparse(d, size, Samples(size)));
}
#else
// The DLL, on the caller's thread, streams too: a file larger than a 32-bit process could hold
// (5 GiB, with VEXO_LONG_TESTS=1; 96 MiB otherwise) encrypts through the export.
TEST(LargeSource, EncryptsThroughTheDll) {
    const std::uint64_t size = LongTests() ? (std::uint64_t{5} << 30) + 8 * 1001 : (std::uint64_t{96} << 20) + 8 * 1001;
    ScratchDir dir;
    const std::string s = dir.Path("large.bin"), d = dir.Path("out.bin");
    const std::string why = MakeSparse(s, size);
    if (!why.empty()) GTEST_SKIP() << "no sparse file: " << why;
    using FileExport = std::uint8_t(__attribute__((stdcall))*)(const char*, const char*, const char*, std::uint32_t);
    char self[MAX_PATH];
    const std::string exe(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    const HMODULE dll = LoadLibraryA((exe.substr(0, exe.find_last_of('\\') + 1) + "VexoCryptFile.dll").c_str());
    ASSERT_NE(dll, nullptr) << "VexoCryptFile.dll beside the test";
    const auto encrypt =
        reinterpret_cast<FileExport>(reinterpret_cast<void*>(GetProcAddress(dll, "CommonEncryptFile")));
    ASSERT_NE(encrypt, nullptr);
    ASSERT_EQ(encrypt(s.c_str(), d.c_str(), "key", 0), 1) << "last error " << GetLastError();
    EXPECT_TRUE(Intact(s, size));
    EXPECT_TRUE(EncryptedSparse(d, size, Samples(size)));
}
#endif

#ifndef _WIN32
// --- configuration strings beyond the ByteString limit (a 64-bit process) -------------------

constexpr std::size_t kMaxByteString = 0x7FFFFFFF;

// The messages of the cipher stage, as code page 936 bytes.
const std::string kEncryptError =
    "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3";  // 加密源文件时出现错误。
const std::string kDecryptError =
    "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3";  // 解密源文件时出现错误。

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct TooLongCase {
    const char* name;
    bool encrypt;
    std::size_t length;
};
void PrintTo(const TooLongCase& c, std::ostream* os) { *os << c.name; }

class TooLongConfigString : public ::testing::TestWithParam<TooLongCase> {};

// In a child process, so that its peak memory tells whether the call copied its input.
TEST_P(TooLongConfigString, RefusedWithTheCipherStageMessageWithoutCopying) {
    const TooLongCase c = GetParam();
    const int status = InChild(RLIM_INFINITY, [&] {
        std::string source(c.length, 'x');
        std::string output = "untouched", message;
        const long before = PeakKiB();
        const bool ok = c.encrypt ? GetEncryptCfg(source, "key", output, message)
                                  : GetDecryptCfg(source, "key", output, message) == 1;
        const long grown = PeakKiB() - before;
        if (ok) return 1;
        if (message != (c.encrypt ? kEncryptError : kDecryptError)) return 2;
        if (output != "untouched") return 3;
        if (grown > 64 * 1024) {
            std::cerr << "the peak grew by " << grown << " KiB\n";
            return 4;
        }
        return 0;
    });
    const char* meaning[] = {"refused cleanly", "accepted", "another message", "Output changed",
                             "gigabytes allocated first"};
    ASSERT_GE(status, 0) << "the child died";
    ASSERT_LE(status, 4);
    EXPECT_STREQ(meaning[status], meaning[0]);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TooLongConfigString,
                         ::testing::Values(TooLongCase{"EncryptResultBeyondTheLimit", true, kMaxByteString - 31},
                                           TooLongCase{"EncryptTwoGiB", true, kMaxByteString + 1},
                                           TooLongCase{"DecryptTwoGiB", false, kMaxByteString + 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// The longest string that still fits: its encryption is 2^31 - 1 bytes and decrypts back. It
// enciphers 2 GiB, so it runs only with VEXO_LONG_TESTS=1.
TEST(LongestConfigString, EncryptsAndDecryptsBack) {
    if (!LongTests()) GTEST_SKIP() << "set VEXO_LONG_TESTS=1";
    std::string plain(kMaxByteString - 32, '\0');
    for (std::size_t i = 0; i < plain.size(); i += 4096) plain[i] = static_cast<char>(i >> 12);
    std::string encrypted, message;
    ASSERT_TRUE(GetEncryptCfg(plain, "key", encrypted, message));
    EXPECT_EQ(encrypted.size(), kMaxByteString);
    std::string back;
    ASSERT_EQ(GetDecryptCfg(encrypted, "key", back, message), 1);
    EXPECT_TRUE(back == plain);
}
#endif

}  // namespace
}  // namespace vexo
