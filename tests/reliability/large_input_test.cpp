// Inputs too large for the process: a source file bigger than a 32-bit process can hold fails
// cleanly (false at the DLL boundary, std::bad_alloc from the C++ function) with the source
// intact and no output left; configuration strings beyond the ByteString limit are refused
// before anything is copied.
//
// The 3.5 GiB sources are sparse: made with SetEndOfFile (Win32) or truncate (POSIX), so they
// take no room on disk. Natively the process could hold them, so the operation runs in a child
// process whose address space is limited to 1 GiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "library/crypt_unit.h"
#include "support/scratch_dir.h"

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

constexpr std::uint64_t kLarge = std::uint64_t{7} << 29;  // 3.5 GiB
constexpr char kHead[] = "the first bytes.";           // 16 bytes at the start
constexpr char kTail[] = "and the last 16.";           // 16 bytes at the end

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

std::vector<std::string> Names(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    return names;
}

struct LargeCase {
    const char* name;
    bool encrypt;
    bool inPlace;
};
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

const LargeCase kLargeCases[] = {
    {"EncryptInPlace", true, true},
    {"DecryptInPlace", false, true},
    {"EncryptDeletingSource", true, false},
    {"DecryptDeletingSource", false, false},
};

enum class Outcome { OutOfMemory, True, False, OtherError };

const char* OutcomeName(int o) {
    switch (static_cast<Outcome>(o)) {
    case Outcome::OutOfMemory: return "std::bad_alloc";
    case Outcome::True: return "true";
    case Outcome::False: return "false";
    case Outcome::OtherError: return "another error";
    }
    return "the child died";
}

int Operate(const LargeCase& c, const std::string& s, const std::string& d) {
    try {
        const bool ok = c.encrypt ? CommonEncryptFile(s.c_str(), d.c_str(), "key", true)
                                  : CommonDecryptFile(s.c_str(), d.c_str(), "key", true);
        return static_cast<int>(ok ? Outcome::True : Outcome::False);
    } catch (const std::bad_alloc&) {
        return static_cast<int>(Outcome::OutOfMemory);
    } catch (...) {
        return static_cast<int>(Outcome::OtherError);
    }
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
#endif

class LargeSource : public ::testing::TestWithParam<LargeCase> {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer";
#endif
        const std::string why = MakeSparse(S, kLarge);
        if (!why.empty()) GTEST_SKIP() << "no sparse file of 3.5 GiB: " << why;
    }
    ScratchDir dir;
    std::string S = dir.Path("large.bin");
    std::string D = GetParam().inPlace ? S : dir.Path("out.bin");
};

TEST_P(LargeSource, FailsWithTheSourceIntactAndNoOutput) {
#ifdef _WIN32
    // A 32-bit process cannot have one buffer of 3.5 GiB: the C++ function raises.
    EXPECT_STREQ(OutcomeName(Operate(GetParam(), S, D)), "std::bad_alloc");
#else
    EXPECT_STREQ(OutcomeName(InChild(rlim_t{1} << 30, [&] { return Operate(GetParam(), S, D); })), "std::bad_alloc");
#endif
    EXPECT_TRUE(Intact(S, kLarge));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"large.bin"});
}

#ifdef _WIN32
// Through the export, as a host calls it: false, and the thread's last error says why.
TEST_P(LargeSource, FailsWithFalseAtTheDllBoundary) {
    using FileExport = std::uint8_t(__attribute__((stdcall)) *)(const char*, const char*, const char*, std::uint32_t);
    char self[MAX_PATH];
    const std::string exe(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    const HMODULE dll = LoadLibraryA((exe.substr(0, exe.find_last_of('\\') + 1) + "VexoCryptFile.dll").c_str());
    ASSERT_NE(dll, nullptr) << "VexoCryptFile.dll beside the test";
    const auto call = reinterpret_cast<FileExport>(
        reinterpret_cast<void*>(GetProcAddress(dll, GetParam().encrypt ? "CommonEncryptFile" : "CommonDecryptFile")));
    ASSERT_NE(call, nullptr);
    SetLastError(0);
    EXPECT_EQ(call(S.c_str(), D.c_str(), "key", 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(Intact(S, kLarge));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"large.bin"});
}
#endif

INSTANTIATE_TEST_SUITE_P(Operations, LargeSource, ::testing::ValuesIn(kLargeCases),
                         [](const auto& p) { return std::string(p.param.name); });

#ifndef _WIN32
// --- configuration strings beyond the ByteString limit (a 64-bit process) -------------------

constexpr std::size_t kMaxByteString = 0x7FFFFFFF;

bool LongTests() {
    const char* v = std::getenv("VEXO_LONG_TESTS");
    return v != nullptr && std::string(v) == "1";
}

// The messages of the cipher stage, as code page 936 bytes.
const std::string kEncryptError = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3";  // 加密源文件时出现错误。
const std::string kDecryptError = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3";  // 解密源文件时出现错误。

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

INSTANTIATE_TEST_SUITE_P(
    Lengths, TooLongConfigString,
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
