// The tool run in-process through RunTool, with streams, environment and terminal of the test's
// own: every verb, the exit codes, where the key comes from, the text forms and the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "cli/cli.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "reliability/known_files.h"
#include "support/scratch_dir.h"
#include "support/test_util.h"

#ifndef _WIN32
#include <grp.h>
#ifdef __linux__
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexo::cli {
namespace {

using platform::SecretReply;
using test::HexBytes;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

const std::string kWarning = "warning: --key puts the key on the command line";
// The system's text for a file that is not there, as an error line gives it.
const std::string kNotFound = platform::SystemErrorText(platform::ErrorCodeOf(platform::Condition::NotFound));
// encrypt-cfg of "abc", which has no whole block.
const std::string kAbcLeftAsItIs =
    "vexocrypt: warning: the string is left as it is (3 bytes): the format encrypts whole 8-byte blocks and copies "
    "the rest\n";

// The library's checksum message as code page 936 bytes: 解密源文件时校验码检查不一致。
const std::string kChecksumCp936 =
    "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6\xC2"
    "\xA1\xA3";
// 没有传入加密源文件数据。
const std::string kEncryptNoSourceCp936 =
    "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3";
// 解密源文件时失败。
const std::string kDecryptFailedCp936 = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3";

// What the tool finds around it.
struct Surroundings {
    std::string in = {};                          // standard input
    std::map<std::string, std::string> env = {};  // environment variables
    // The lines typed at the prompts, one for each; none: no terminal. Fewer lines than prompts:
    // the input ends (Ctrl-D) at the first prompt without one.
    std::optional<std::vector<std::string>> typed = {};
    bool showsCp936 = true;    // whether the terminal can show the library's messages
    bool terminal = false;     // whether stderr is a terminal
    bool outTerminal = false;  // whether stdout is a terminal
    unsigned outColumns = 0;   // the width of stdout's terminal (0: not known)
    unsigned errColumns = 0;   // the width of stderr's terminal
    // Standard input as a pipe hands it over: at most `piece` bytes a read (0: all at once), and
    // a read that fails (EIO) once `inBreaksAfter` bytes are read, when set.
    std::size_t piece = 0;
    std::optional<std::size_t> inBreaksAfter = {};
    bool inEndless = false;                        // standard input gives `in` over and over and never ends
    std::optional<std::size_t> outFullAfter = {};  // stdout takes this many bytes, then fails (ENOSPC)
    // Standard input is a regular file with these permission bits (else a pipe).
    std::optional<std::uint32_t> inMode = {};
    // Standard input the file of this name in the test's folder, from the byte `inAt` on, as a
    // shell's "< FILE" gives it (ToolIo::inFile), instead of `in`.
    std::optional<std::string> inFile = {};
    std::uint64_t inAt = 0;
};

// Standard input of Surroundings::piece and ::inBreaksAfter: a read gives what one read of a
// pipe would, so that in_avail() tells only what that read brought.
class PipeInput : public std::streambuf {
public:
    PipeInput(const std::string& bytes, std::size_t piece, std::optional<std::size_t> breaksAfter, bool endless)
        : bytes_(bytes),
          piece_(piece == 0 ? bytes.size() : piece),
          end_(breaksAfter.value_or(bytes.size())),
          breaks_(breaksAfter.has_value()),
          endless_(endless && !bytes.empty()) {}

protected:
    int_type underflow() override {
        if (gptr() != egptr()) return traits_type::to_int_type(*gptr());
        if (at_ == end_ && endless_) at_ = 0;
        if (at_ == end_) {
            if (breaks_) throw std::ios_base::failure("read", std::error_code(EIO, std::generic_category()));
            return traits_type::eof();
        }
        const std::size_t n = std::min(piece_, end_ - at_);
        char* first = bytes_.data() + at_;
        setg(first, first, first + n);
        at_ += n;
        return traits_type::to_int_type(*first);
    }

private:
    std::string bytes_;
    std::size_t piece_, end_, at_ = 0;
    bool breaks_, endless_;
};

// Standard output of Surroundings::outFullAfter: no buffer of its own, so that every write
// reaches xsputn, which takes what fits and fails for the rest as a full disk does.
class FullOutput : public std::streambuf {
public:
    explicit FullOutput(std::optional<std::size_t> room) : room_(room) {}
    const std::string& Bytes() const { return bytes_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const auto wanted = static_cast<std::size_t>(n);
        const std::size_t fits = room_ ? std::min(wanted, *room_ - bytes_.size()) : wanted;
        bytes_.append(s, fits);
        if (fits < wanted) errno = ENOSPC;
        return static_cast<std::streamsize>(fits);
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    std::optional<std::size_t> room_;
    std::string bytes_;
};

struct Outcome {
    int code;
    std::string out, err;
    std::vector<std::string> prompts = {};  // shown on the terminal, in order
};

// Runs the tool on `args`, in which every "@name" stands for the file `name` in the test's own
// folder, and "@" alone for the folder.
class ToolTest {
public:
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    // `text` with every "@name" replaced by the path of `name` in the folder, and every "|" by
    // the system's separator.
    std::string Expand(const std::string& text) const {
        std::string result;
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] == '|') {
                result += static_cast<char>(std::filesystem::path::preferred_separator);
                ++i;
                continue;
            }
            if (text[i] != '@') {
                result += text[i++];
                continue;
            }
            std::size_t end = i + 1;
            while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
            result += Path(text.substr(i + 1, end - i - 1));
            i = end;
        }
        return result;
    }

    Outcome Invoke(const std::vector<std::string>& args, const Surroundings& s = {}) const {
        std::vector<std::string> expanded;
        for (const auto& a : args) expanded.push_back(Expand(a));
        std::vector<const char*> argv;
        for (const auto& a : expanded) argv.push_back(a.c_str());

        PipeInput input(s.in, s.piece, s.inBreaksAfter, s.inEndless);
        std::istream in(&input);
        FullOutput output(s.outFullAfter);
        std::ostream out(&output);
        std::ostringstream err;
        std::vector<std::string> prompts;
        const ToolIo io{in,
                        out,
                        err,
                        [&](const std::string& name) -> std::optional<std::string> {
                            const auto it = s.env.find(name);
                            return it == s.env.end() ? std::nullopt : std::optional<std::string>(it->second);
                        },
                        [&](const std::vector<std::string>& asked) {
                            if (!s.typed) return SecretReply{.status = SecretReply::Status::NoTerminal, .lines = {}};
                            const std::size_t shown = std::min(asked.size(), s.typed->size() + 1);
                            prompts.insert(prompts.end(), asked.begin(),
                                           asked.begin() + static_cast<std::ptrdiff_t>(shown));
                            if (s.typed->size() < asked.size())
                                return SecretReply{.status = SecretReply::Status::EndOfInput, .lines = {}};
                            const auto typed = s.typed->begin();
                            return SecretReply{.status = SecretReply::Status::Typed,
                                               .lines = {typed, typed + static_cast<std::ptrdiff_t>(asked.size())}};
                        },
                        [&](std::ostream& e, const std::string& cp936) {
                            if (s.showsCp936) e << cp936;
                            return s.showsCp936;
                        },
                        [&] { return s.terminal; },
                        [&] { return s.outTerminal; },
                        [&] {
                            platform::PathStatus status;
                            status.kind = s.inMode ? platform::FileKind::Regular : platform::FileKind::Other;
                            status.permissions = s.inMode.value_or(0);
                            return status;
                        },
                        [&] { return s.outColumns; },
                        [&] { return s.errColumns; },
                        [&]() -> std::optional<platform::File> {
                            if (!s.inFile) return std::nullopt;
                            platform::File file = platform::File::Open(Path(*s.inFile), platform::OpenMode::ReadOnly);
                            file.SetPosition(s.inAt);
                            return file;
                        }};
        const int code = RunTool(argv, io);
        return {code, output.Bytes(), err.str(), prompts};
    }

    // The names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir_.Root())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    ScratchDir dir_;
};

// --- files: the known answer ----------------------------------------------------------------

// The widely published DES worked example: key 133457799BBCDFF1, plaintext 0123456789ABCDEF,
// ciphertext 85E813540F0AB405. A tail of fewer than 8 bytes is copied unchanged.
struct FileVector {
    const char* name;
    const char* plain_hex;
    const char* cipher_hex;
};
void PrintTo(const FileVector& v, std::ostream* os) { *os << v.name; }

// clang-format off
constexpr FileVector kFileVectors[] = {
    {.name = "OneBlock", .plain_hex = "0123456789ABCDEF", .cipher_hex = "85E813540F0AB405"},
    {.name = "ThreeBytes", .plain_hex = "616263", .cipher_hex = "616263"},  // "abc"
    {.name = "BlockAndTail", .plain_hex = "0123456789ABCDEF616263", .cipher_hex = "85E813540F0AB405616263"},
};
// clang-format on

class FileKnownAnswer : public ::testing::TestWithParam<FileVector>, public ToolTest {
protected:
    void SetUp() override {
        const std::string key = HexBytes("133457799BBCDFF1");
        // The key reaches the cipher widened with the ANSI code page; only where that keeps each
        // byte as its own low byte is this the DES key above. A file without a whole block is
        // unchanged under any key.
        const std::u16string wide = platform::AnsiToUtf16(key);
        const bool kept = wide.size() == key.size() &&
                          std::equal(key.begin(), key.end(), wide.begin(),
                                     [](char b, char16_t u) { return (u & 0xFF) == static_cast<unsigned char>(b); });
        const bool wholeBlock = std::string(GetParam().plain_hex).size() >= 16;
        if (!kept && wholeBlock)
            GTEST_SKIP() << "ANSI code page " << platform::AnsiCodePage() << " changes the key bytes";
        WriteFile(Path("key"), key);
    }
};

TEST_P(FileKnownAnswer, Encrypts) {
    WriteFile(Path("plain"), HexBytes(GetParam().plain_hex));
    const Outcome r = Invoke({"encrypt", "@plain", "@cipher", "--key-file", "@key"});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(test::ToHex(ReadFile(Path("cipher"))), GetParam().cipher_hex);
}

TEST_P(FileKnownAnswer, Decrypts) {
    WriteFile(Path("cipher"), HexBytes(GetParam().cipher_hex));
    const Outcome r = Invoke({"decrypt", "@cipher", "@plain", "--key-file", "@key"});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(test::ToHex(ReadFile(Path("plain"))), GetParam().plain_hex);
}

INSTANTIATE_TEST_SUITE_P(cli, FileKnownAnswer, ::testing::ValuesIn(kFileVectors),
                         [](const auto& c) { return std::string(c.param.name); });

// --- files: in place, to DEST, --delete-source ----------------------------------------------

// Plain "01234567xyz" under the key "12345678": the block 3031323334353637 enciphers to
// 8BB47A0CF0A9626D (computed with OpenSSL's des-ecb), the tail "xyz" stays.
const std::string kRoundTripKey = "12345678";
const std::string kRoundTripPlain = "01234567xyz";
const std::string kRoundTripCipher = HexBytes("8BB47A0CF0A9626D") + "xyz";

struct RoundTripCase {
    const char* name;
    std::vector<std::string> encrypt;  // arguments after the verb
    const char* cipher_at;
    std::vector<std::string> after_encrypt;  // the folder's names afterwards
    std::vector<std::string> decrypt;
    const char* plain_at;
    std::vector<std::string> after_decrypt;
    std::string err = {};  // all of stderr of each run, "@name" expanded (standard output is a pipe)
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// "encrypt FILE > OUT" leaves OUT empty: said, as the habit of filters would expect output.
const std::string kInPlaceWarning =
    "vexocrypt: warning: @a replaced in place; nothing is written to standard output (use '@a -')\n";

// clang-format off
const RoundTripCase kRoundTrips[] = {
    {.name = "InPlace",
     .encrypt = {"@a"}, .cipher_at = "a", .after_encrypt = {"a"},
     .decrypt = {"@a"}, .plain_at = "a", .after_decrypt = {"a"}, .err = kInPlaceWarning},
    {.name = "InPlaceDeleteSourceImplied",
     .encrypt = {"@a", "--delete-source"}, .cipher_at = "a", .after_encrypt = {"a"},
     .decrypt = {"@a", "--delete-source"}, .plain_at = "a", .after_decrypt = {"a"}, .err = kInPlaceWarning},
    {.name = "InPlaceSaidSo",
     .encrypt = {"--in-place", "@a"}, .cipher_at = "a", .after_encrypt = {"a"},
     .decrypt = {"-i", "@a"}, .plain_at = "a", .after_decrypt = {"a"}, .err = "@a: encrypted\n"},
    {.name = "InPlaceQuiet",
     .encrypt = {"-q", "@a"}, .cipher_at = "a", .after_encrypt = {"a"},
     .decrypt = {"@a", "--quiet"}, .plain_at = "a", .after_decrypt = {"a"}},
    {.name = "ToDest",
     .encrypt = {"@a", "@b"}, .cipher_at = "b", .after_encrypt = {"a", "b"},
     .decrypt = {"@b", "@c"}, .plain_at = "c", .after_decrypt = {"a", "b", "c"}},
    {.name = "ToDestDeleteSource",
     .encrypt = {"@a", "@b", "--delete-source"}, .cipher_at = "b", .after_encrypt = {"b"},
     .decrypt = {"--delete-source", "@b", "@c"}, .plain_at = "c", .after_decrypt = {"c"}},
};
// clang-format on

class FileRoundTrip : public ::testing::TestWithParam<RoundTripCase>, public ToolTest {};

TEST_P(FileRoundTrip, EncryptsThenDecrypts) {
    const RoundTripCase& c = GetParam();
    const Surroundings keyed{.env = {{kKeyVariable, kRoundTripKey}}};
    WriteFile(Path("a"), kRoundTripPlain);

    std::vector<std::string> args{"encrypt"};
    args.insert(args.end(), c.encrypt.begin(), c.encrypt.end());
    Outcome r = Invoke(args, keyed);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.err, Expand(c.err));
    EXPECT_EQ(test::ToHex(ReadFile(Path(c.cipher_at))), test::ToHex(kRoundTripCipher));
    EXPECT_EQ(Names(), c.after_encrypt);  // no temporary file left either

    args = {"decrypt"};
    args.insert(args.end(), c.decrypt.begin(), c.decrypt.end());
    r = Invoke(args, keyed);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(ReadFile(Path(c.plain_at)), kRoundTripPlain);
    EXPECT_EQ(Names(), c.after_decrypt);
}

INSTANTIATE_TEST_SUITE_P(cli, FileRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& c) { return std::string(c.param.name); });

// --- exit codes -----------------------------------------------------------------------------

struct ExitCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::string in = {};  // standard input
    bool keyed = true;    // VEXOCRYPT_KEY set
    int code = kExitSuccess;
    std::string err_has = {};  // a part of stderr ("@name" expanded)
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ExitCase kExitCases[] = {
    {.name = "NoVerb", .args = {}, .code = kExitUsage, .err_has = "vexocrypt: no verb"},
    {.name = "UnknownVerb", .args = {"frobnicate", "@a"}, .code = kExitUsage, .err_has = "unknown verb 'frobnicate'"},
    {.name = "UnknownOption", .args = {"encrypt", "@a", "--frobnicate"}, .code = kExitUsage, .err_has = "--frobnicate"},
    {.name = "OptionOfAnotherVerb", .args = {"encrypt", "@a", "--format", "hex"}, .code = kExitUsage,
     .err_has = "--format"},
    {.name = "MissingSource", .args = {"decrypt"}, .code = kExitUsage, .err_has = "SOURCE is required"},
    {.name = "ThirdPositional", .args = {"encrypt", "@a", "@b", "@c"}, .code = kExitUsage,
     .err_has = "extra operand '@c'"},
    {.name = "HintNamesTheVerb", .args = {"decrypt", "--frobnicate"}, .code = kExitUsage,
     .err_has = "\nRun 'vexocrypt decrypt --help' for usage.\n"},
    {.name = "InPlaceWithoutFile", .args = {"encrypt", "--in-place"}, .code = kExitUsage, .err_has = "no FILE given"},
    {.name = "InPlaceAndOutDir", .args = {"encrypt", "--in-place", "--out-dir", "@", "@a"}, .code = kExitUsage,
     .err_has = "--in-place and --out-dir exclude each other"},
    {.name = "OutDirFileWithoutName", .args = {"encrypt", "--out-dir", "@", "@|"}, .code = kExitUsage,
     .err_has = "names no file"},
    {.name = "EmptyFileName", .args = {"encrypt", ""}, .code = kExitUsage, .err_has = "an empty file name"},
    {.name = "CodePageNotANumber", .args = {"encrypt", "@a", "--codepage", "latin1"}, .code = kExitUsage,
     .err_has = "--codepage: 'latin1' is no code page number"},
    {.name = "CodePageZero", .args = {"encrypt-cfg", "--codepage", "0"}, .in = "abc", .code = kExitUsage,
     .err_has = "--codepage: '0' is no code page number"},
    {.name = "CodePageTooLarge", .args = {"encrypt-cfg", "--codepage", "65536"}, .in = "abc", .code = kExitUsage,
     .err_has = "--codepage: '65536' is no code page number"},
    // No Windows locale and no iconv table has this number.
    {.name = "CodePageUnknown", .args = {"encrypt-cfg", "--codepage", "12345"}, .in = "abc", .code = kExitUsage,
     .err_has = "vexocrypt: encrypt-cfg: --codepage 12345: "},
    {.name = "JobsZero", .args = {"encrypt", "@a", "-j", "0"}, .code = kExitUsage,
     .err_has = "vexocrypt: --jobs: '0' is no number of threads (1 or more)\nRun 'vexocrypt encrypt --help'"},
    {.name = "JobsNegative", .args = {"decrypt", "-i", "@a", "--jobs=-2"}, .code = kExitUsage,
     .err_has = "vexocrypt: --jobs: '-2' is no number of threads (1 or more)\n"},
    {.name = "JobsNotANumber", .args = {"encrypt", "-i", "@a", "-j", "four"}, .code = kExitUsage,
     .err_has = "vexocrypt: --jobs: 'four' is no number of threads (1 or more)\n"},
    {.name = "JobsNotWhole", .args = {"encrypt", "@a", "--jobs", "1.5"}, .code = kExitUsage,
     .err_has = "vexocrypt: --jobs: '1.5' is no number of threads (1 or more)\n"},
    {.name = "JobsBeyondUnsigned", .args = {"encrypt", "@a", "-j", "4294967296"}, .code = kExitUsage,
     .err_has = "vexocrypt: --jobs: '4294967296' is no number of threads (1 or more)\n"},
    {.name = "JobsForAConfigurationString", .args = {"encrypt-cfg", "-j", "2"}, .in = "abc", .code = kExitUsage,
     .err_has = "-j"},
    {.name = "BadFormat", .args = {"encrypt-cfg", "--format", "octal"}, .in = "abc", .code = kExitUsage,
     .err_has = "octal"},
    {.name = "NoKeyNoTerminal", .args = {"encrypt", "@a"}, .keyed = false, .code = kExitUsage,
     .err_has = "vexocrypt: encrypt @a: no key"},
    // The system's reason follows the path.
    {.name = "MissingSourceFile", .args = {"encrypt", "@missing", "@out"}, .code = kExitFailure,
     .err_has = "vexocrypt: @missing: "},
    {.name = "MissingSourceInPlace", .args = {"decrypt", "@missing"}, .code = kExitFailure,
     .err_has = "vexocrypt: @missing: "},
    {.name = "SourceIsAFolder", .args = {"encrypt", "@", "@b"}, .code = kExitFailure,
     .err_has = "vexocrypt: @: Is a directory (use -r with --in-place or --out-dir)\n"},
    {.name = "FolderInPlace", .args = {"decrypt", "@"}, .code = kExitFailure,
     .err_has = "vexocrypt: @: Is a directory (use -r with --in-place or --out-dir)\n"},
    {.name = "DestIsAFolder", .args = {"encrypt", "@a", "@"}, .code = kExitFailure,
     .err_has = "vexocrypt: @: Is a directory (use --out-dir to write into it)\n"},
    {.name = "SameFileWithoutDeleteSource", .args = {"encrypt", "@a", "@a"}, .code = kExitFailure,
     .err_has = "vexocrypt: encrypt @a -> @a: the source and the destination are the same file"},
    // The library makes one missing folder of the destination, not two; the one it could not
    // make is named, with the system's reason.
    {.name = "DestTwoFoldersDown", .args = {"encrypt", "@a", "@nothing|sub|b"}, .code = kExitFailure,
     .err_has = "vexocrypt: @nothing|sub|b: cannot create the folder '@nothing|sub': "},
    // The first failing call's own reason, for the path it concerned.
    {.name = "DestUnderAFile", .args = {"encrypt", "@a", "@a|b"}, .code = kExitFailure,
     .err_has = "vexocrypt: @a|b: cannot create the result in '@a': "},
    {.name = "OutDirMissing", .args = {"encrypt", "--out-dir", "@nothing", "@a"}, .code = kExitFailure,
     .err_has = "vexocrypt: @nothing: No such file or directory\n"},
    {.name = "OutDirIsAFile", .args = {"decrypt", "--out-dir", "@a", "@a"}, .code = kExitFailure,
     .err_has = "vexocrypt: @a: Not a directory\n"},
    {.name = "OutDirOverTheSource", .args = {"encrypt", "--out-dir", "@", "@a"}, .code = kExitFailure,
     .err_has = "vexocrypt: @a: --out-dir would write over the file itself (use --in-place)\n"},
    {.name = "MissingKeyFile", .args = {"encrypt", "@a", "--key-file", "@nokey"}, .code = kExitFailure,
     .err_has = "cannot open the key file @nokey"},
    // "@" alone is the test's folder itself.
    {.name = "KeyFileIsAFolder", .args = {"encrypt", "@a", "--key-file", "@"}, .code = kExitFailure,
     .err_has = "the key file @"},
    {.name = "MissingInputFile", .args = {"encrypt-cfg", "--in", "@nothing"}, .code = kExitFailure,
     .err_has = "cannot open the input file @nothing"},
    {.name = "EmptyInput", .args = {"encrypt-cfg"}, .code = kExitFailure, .err_has = "vexocrypt: encrypt-cfg: "},
    {.name = "InvalidHex", .args = {"decrypt-cfg", "--format", "hex"}, .in = "ABC", .code = kExitFailure,
     .err_has = "the input is not valid hex"},
    {.name = "InvalidBase64", .args = {"decrypt-cfg", "--format", "base64"}, .in = "A*==", .code = kExitFailure,
     .err_has = "the input is not valid base64"},
    {.name = "ChecksumMismatch", .args = {"decrypt-cfg"}, .in = "00000000000000000000000000000000abc",
     .code = kExitChecksum, .err_has = "vexocrypt: decrypt-cfg: "},
    {.name = "ShortInputMismatches", .args = {"decrypt-cfg"}, .in = "abc", .code = kExitChecksum,
     .err_has = "(checksum mismatch)"},
};
// clang-format on

class ExitCode : public ::testing::TestWithParam<ExitCase>, public ToolTest {};

TEST_P(ExitCode, IsDocumentedCode) {
    const ExitCase& c = GetParam();
    WriteFile(Path("a"), kRoundTripPlain);
    Surroundings s{.in = c.in};
    if (c.keyed) s.env[kKeyVariable] = kRoundTripKey;
    const Outcome r = Invoke(c.args, s);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(Expand(c.err_has)), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(Path("a")), kRoundTripPlain);
    EXPECT_EQ(Names(), std::vector<std::string>{"a"});  // nothing made, nothing left behind
}

INSTANTIATE_TEST_SUITE_P(cli, ExitCode, ::testing::ValuesIn(kExitCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- how much input is read ------------------------------------------------------------------

// A key file is read up to 4096 bytes and the input of the cfg verbs up to 64 MiB; a source with
// more, an endless one too, is refused after one byte more, with exit code 1 and a line that
// names it. `@big` is a file of `big` bytes (sparse: zeros), `@key` one of `key` bytes ("k" and
// then "x"s: the key "kxxxxxxx").
struct LimitCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::size_t key = 0, big = 0;  // the sizes of @key and @big, made when not 0
    Surroundings s = {};
    int code = kExitSuccess;
    std::string err = {};  // all of stderr ("@name" expanded)
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t kMiB = std::size_t{1} << 20;
// "abc" under the key "kxxxxxxx", which has no whole block: its checksum is MD5("abc").
const std::string kAbcCfgHex = "3930303135303938334344323446423044363936334637443238453137463732616263";

// clang-format off
const LimitCase kLimitCases[] = {
    {.name = "KeyFileAtTheLimit", .args = {"encrypt-cfg", "--key-file", "@key", "--format", "hex", "-q"}, .key = 4096,
     .s = {.in = "abc"}},  // -q: no warning of the tail left as it is
    {.name = "KeyFileOneByteOver", .args = {"encrypt-cfg", "--key-file", "@key"}, .key = 4097, .s = {.in = "abc"},
     .code = kExitFailure, .err = "vexocrypt: encrypt-cfg: the key file @key is larger than 4096 bytes\n"},
    {.name = "KeyFileOfAFileJobOneByteOver", .args = {"encrypt", "@a", "@b", "--key-file", "@key"}, .key = 4097,
     .code = kExitFailure, .err = "vexocrypt: encrypt @a -> @b: the key file @key is larger than 4096 bytes\n"},
    {.name = "InputOneByteOver", .args = {"encrypt-cfg", "--in", "@big"}, .big = 64 * kMiB + 1,
     .s = {.env = {{kKeyVariable, "k"}}}, .code = kExitFailure,
     .err = "vexocrypt: encrypt-cfg: the input file @big is larger than 64 MiB\n"},
    // Read whole at the limit: 64 MiB of zeros are no intact string.
    {.name = "InputAtTheLimitIsRead", .args = {"verify-cfg", "--in", "@big"}, .big = 64 * kMiB,
     .code = kExitChecksum, .err = "vexocrypt: verify-cfg: \xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0"
     "\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6\xC2\xA1\xA3 (checksum mismatch)\n"},
    {.name = "StandardInputEndless", .args = {"decrypt-cfg", "--format", "hex"},
     .s = {.in = std::string(65536, '0'), .env = {{kKeyVariable, "k"}}, .inEndless = true}, .code = kExitFailure,
     .err = "vexocrypt: decrypt-cfg: standard input is larger than 64 MiB\n"},
#ifndef _WIN32
    {.name = "KeyFileEndless", .args = {"encrypt-cfg", "--key-file", "/dev/zero"}, .s = {.in = "abc"},
     .code = kExitFailure, .err = "vexocrypt: encrypt-cfg: the key file /dev/zero is larger than 4096 bytes\n"},
    {.name = "InputEndless", .args = {"verify-cfg", "--in", "/dev/zero"}, .code = kExitFailure,
     .err = "vexocrypt: verify-cfg: the input file /dev/zero is larger than 64 MiB\n"},
#endif
};
// clang-format on

class InputLimit : public ::testing::TestWithParam<LimitCase>, public ToolTest {};

TEST_P(InputLimit, IsReadOrRefusedAfterOneByteMore) {
    const LimitCase& c = GetParam();
    WriteFile(Path("a"), kRoundTripPlain);
    std::vector<std::string> made = {"a"};
    if (c.key != 0) {
        WriteFile(Path("key"), "k" + std::string(c.key - 1, 'x'));
        made.push_back("key");
    }
    if (c.big != 0) {
        WriteFile(Path("big"), "");
        std::filesystem::resize_file(Path("big"), c.big);
        made.insert(made.begin() + 1, "big");
    }
    const Outcome r = Invoke(c.args, c.s);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, Expand(c.err));
    EXPECT_EQ(r.out, c.code == kExitSuccess ? kAbcCfgHex + "\n" : "");
    EXPECT_EQ(ReadFile(Path("a")), kRoundTripPlain);
    EXPECT_EQ(Names(), made);  // nothing made
}

INSTANTIATE_TEST_SUITE_P(cli, InputLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- usage errors: the tool's own words ------------------------------------------------------

// Every refusal of the command line is one line that names the option or operand concerned,
// and then the hint of the verb's help; the parser's own wording never shows.
struct UsageCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::string err = {};  // all of stderr ("@name" expanded)
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const std::string kEncryptHint = "Run 'vexocrypt encrypt --help' for usage.\n";
const std::string kCfgHint = "Run 'vexocrypt encrypt-cfg --help' for usage.\n";
const std::string kVerifyHint = "Run 'vexocrypt verify-cfg --help' for usage.\n";

// clang-format off
const UsageCase kUsageCases[] = {
    {"OptionBeforeTheVerb", {"--frobnicate"},
     "vexocrypt: unknown option '--frobnicate': a verb comes first: encrypt, decrypt, encrypt-cfg, decrypt-cfg, verify-cfg or leftovers\n"
     "Run 'vexocrypt --help' for usage.\n"},
    {"VersionGivenAValue", {"--version=x"},
     "vexocrypt: --version: a flag takes no value\nRun 'vexocrypt --help' for usage.\n"},
    {"UnknownLongOption", {"encrypt", "@a", "--frobnicate=3"},
     "vexocrypt: encrypt takes no option '--frobnicate'\n" + kEncryptHint},
    {"UnknownShortOption", {"encrypt", "-f", "@a"}, "vexocrypt: encrypt takes no option '-f'\n" + kEncryptHint},
    {"UnknownInACluster", {"encrypt-cfg", "-qx"}, "vexocrypt: encrypt-cfg takes no option '-x'\n" + kCfgHint},
    {"OptionOfAnotherVerb", {"encrypt", "@a", "--format", "hex"},
     "vexocrypt: encrypt takes no option '--format'\n" + kEncryptHint},
    {"ShortOptionOfAnotherVerb", {"encrypt-cfg", "-j", "2"},
     "vexocrypt: encrypt-cfg takes no option '-j'\n" + kCfgHint},
    {"OperandWhereNone", {"encrypt-cfg", "x"}, "vexocrypt: encrypt-cfg takes no operand 'x'\n" + kCfgHint},
    {"OperandAfterTheEndOfOptions", {"encrypt-cfg", "--", "-x"},
     "vexocrypt: encrypt-cfg takes no operand '-x'\n" + kCfgHint},
    {"ValueMissing", {"encrypt-cfg", "--in"}, "vexocrypt: --in: a value is missing (--in FILE)\n" + kCfgHint},
    {"ValueMissingAfterOperand", {"encrypt", "@a", "--out-dir"},
     "vexocrypt: --out-dir: a value is missing (--out-dir DIR)\n" + kEncryptHint},
    {"ShortValueMissing", {"encrypt", "@a", "-j"},
     "vexocrypt: --jobs: a value is missing (--jobs N)\n" + kEncryptHint},
    {"ValueTwice", {"encrypt-cfg", "--in", "@a", "--in", "@b"},
     "vexocrypt: --in: given more than once\n" + kCfgHint},
    {"ValueTwiceUnderTwoNames", {"encrypt", "@a", "-j", "2", "--jobs=3"},
     "vexocrypt: --jobs: given more than once\n" + kEncryptHint},
    {"ValueOfAFlag", {"encrypt", "--quiet=maybe", "@a"},
     "vexocrypt: --quiet: a flag takes no value\n" + kEncryptHint},
    {"LeftoversTakesNoKey", {"leftovers", "--key", "k"},
     "vexocrypt: leftovers takes no option '--key'\nRun 'vexocrypt leftovers --help' for usage.\n"},
    {"UnknownFormat", {"encrypt-cfg", "--format", "octal"},
     "vexocrypt: --format: 'octal' is no format (raw, hex or base64)\n" + kCfgHint},
    // verify-cfg needs no key, and says so for each way of giving one.
    {"VerifyTakesNoKey", {"verify-cfg", "--key", "k"},
     "vexocrypt: verify-cfg takes no key ('--key'): the checksum is checked without one\n" + kVerifyHint},
    {"VerifyTakesNoKeyJoined", {"verify-cfg", "--key=k"},
     "vexocrypt: verify-cfg takes no key ('--key'): the checksum is checked without one\n" + kVerifyHint},
    {"VerifyTakesNoKeyFile", {"verify-cfg", "--key-file", "@a"},
     "vexocrypt: verify-cfg takes no key ('--key-file'): the checksum is checked without one\n" + kVerifyHint},
    {"VerifyTakesNoCodePage", {"verify-cfg", "--codepage", "936"},
     "vexocrypt: verify-cfg takes no key ('--codepage'): the checksum is checked without one\n" + kVerifyHint},
    {"VerifyWritesNoOutput", {"verify-cfg", "--out", "@b"},
     "vexocrypt: verify-cfg takes no option '--out'\n" + kVerifyHint},
    {"VerifyTakesNoOperand", {"verify-cfg", "@a"}, "vexocrypt: verify-cfg takes no operand '@a'\n" + kVerifyHint},
    {"VerifyUnknownFormat", {"verify-cfg", "--format", "octal"},
     "vexocrypt: --format: 'octal' is no format (raw, hex or base64)\n" + kVerifyHint},
    // In place the destination is the source: there is no other file to keep.
    {"NoClobberInPlace", {"encrypt", "-n", "--in-place", "@a"},
     "vexocrypt: --no-clobber keeps an existing DEST: it takes SOURCE DEST or --out-dir DIR, not in place\n" +
         kEncryptHint},
    {"NoClobberOneOperand", {"decrypt", "--no-clobber", "@a"},
     "vexocrypt: --no-clobber keeps an existing DEST: it takes SOURCE DEST or --out-dir DIR, not in place\n"
     "Run 'vexocrypt decrypt --help' for usage.\n"},
    {"RecursiveWithoutInPlaceOrOutDir", {"encrypt", "-r", "@a", "@b"},
     "vexocrypt: --recursive takes --in-place or --out-dir DIR\n" + kEncryptHint},
    // Options begin with "-" on every system: "/q" and "/i" are operands, not -q and -i.
    {"SlashWordsAreOperands", {"encrypt", "/q", "/i", "@a"},
     "vexocrypt: extra operand '@a': for several files use --in-place or --out-dir DIR\n" + kEncryptHint},
    {"SlashWordIsNoOption", {"encrypt-cfg", "/q"}, "vexocrypt: encrypt-cfg takes no operand '/q'\n" + kCfgHint},
    // openssl's spelling, which would be the short options -i -n.
    {"OpensslInAndOut", {"encrypt", "-in", "@a", "-out", "@b"},
     "vexocrypt: unknown option '-in'; give SOURCE and DEST as operands (vexocrypt encrypt SOURCE DEST)\n" +
         kEncryptHint},
    {"OpensslOutJoined", {"decrypt", "@a", "-out=@b"},
     "vexocrypt: unknown option '-out'; give SOURCE and DEST as operands (vexocrypt decrypt SOURCE DEST)\n"
     "Run 'vexocrypt decrypt --help' for usage.\n"},
    {"OpensslInForACfgVerb", {"encrypt-cfg", "-in", "@a"},
     "vexocrypt: unknown option '-in'; the file is given as --in FILE\n" + kCfgHint},
    {"OpensslInForVerify", {"verify-cfg", "-in", "@a"},
     "vexocrypt: unknown option '-in'; the file is given as --in FILE\n" + kVerifyHint},
    // A list of names is no SOURCE DEST.
    {"FilesFromWithoutInPlaceOrOutDir", {"encrypt", "--files-from", "@a"},
     "vexocrypt: --files-from takes --in-place or --out-dir DIR\n" + kEncryptHint},
    {"NullWithoutFilesFrom", {"encrypt", "-0", "-i", "@a"}, "vexocrypt: --null takes --files-from LIST\n" + kEncryptHint},
    {"KeyFileAndKey", {"encrypt", "@a", "--key", "k", "--key-file", "@a"},
     "vexocrypt: --key-file and --key exclude each other: give one key\n" + kEncryptHint},
    // decrypt writes to a terminal anyway.
    {"ToTerminalForDecrypt", {"decrypt", "--to-terminal", "@a"},
     "vexocrypt: decrypt takes no option '--to-terminal'\nRun 'vexocrypt decrypt --help' for usage.\n"},
};
// clang-format on

class UsageRefusal : public ::testing::TestWithParam<UsageCase>, public ToolTest {};

TEST_P(UsageRefusal, IsWordedByTheToolAndPointsAtTheHelp) {
    const UsageCase& c = GetParam();
    WriteFile(Path("a"), kRoundTripPlain);
    const Outcome r = Invoke(c.args, {.in = "abc", .env = {{kKeyVariable, kRoundTripKey}}});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.err, Expand(c.err));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(Path("a")), kRoundTripPlain);
}

INSTANTIATE_TEST_SUITE_P(cli, UsageRefusal, ::testing::ValuesIn(kUsageCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- leftovers ---------------------------------------------------------------------------------

// Names that a folder may hold, and whether leftovers takes each for a job's temporary file.
enum class Entry { File, Folder, HardLink, SymbolicLink };
struct LeftoverName {
    const char* name;
    bool listed;
    Entry entry = Entry::File;  // a hard link or a symbolic link: of a.bin
};

// clang-format off
const LeftoverName kLeftoverNames[] = {
    {"a.bin", false},
    {"tmp_20261225011500123_a.bin", true},      // a.bin stands beside it
    {"tmp_20261225011500124_gone", true},       // nothing beside it
    {"tmp_19991231235959999_tmp_x_y", true},    // the name may have underscores of its own
    {"tmp_20240229000000000_leap", true},       // the 29th of February of a leap year
    {"tmp_2026122501150012_x", false},          // 16 digits
    {"tmp_202612250115001234_x", false},        // 18 digits
    {"tmp_20261225011500123x", false},          // no underscore after the digits
    {"tmp_20261225011500123_", false},          // no name after it
    {"tmp_2026122501150a123_x", false},         // a letter among the digits
    {"TMP_20261225011500123_x", false},         // another case
    {"xtmp_20261225011500123_x", false},
    // 17 digits that no clock gives
    {"tmp_99999999999999999_x", false},
    {"tmp_20261325011500123_month13", false},
    {"tmp_20260025011500123_month0", false},
    {"tmp_20261232011500123_day32", false},
    {"tmp_20260431011500123_april31", false},
    {"tmp_20250229011500123_notleap", false},
    {"tmp_21000229011500123_century", false},   // 2100 is no leap year
    {"tmp_20261225241500123_hour24", false},
    {"tmp_20261225016000123_minute60", false},
    {"tmp_20261225011560123_second60", false},
    {"tmp_00001225011500123_year0", false},
    // files of that form that no job made
    {"tmp_20261225011500125_dir", false, Entry::Folder},
    {"tmp_20261225011500126_hard", false, Entry::HardLink},    // a second name of a.bin
#ifndef _WIN32
    {"tmp_20261225011500127_soft", false, Entry::SymbolicLink},
#endif
};
// clang-format on

class Leftovers : public ToolTest, public ::testing::Test {
protected:
    void SetUp() override {
        for (const LeftoverName& n : kLeftoverNames) {
            switch (n.entry) {
            case Entry::File: WriteFile(Path(n.name), "left"); break;
            case Entry::Folder: std::filesystem::create_directory(Path(n.name)); break;
            case Entry::HardLink: std::filesystem::create_hard_link(Path("a.bin"), Path(n.name)); break;
            case Entry::SymbolicLink: std::filesystem::create_symlink("a.bin", Path(n.name)); break;
            }
        }
    }

    // The listed names' lines, each ending in `end`, in the order of their names.
    std::string Lines(const std::string& end) const {
        return Path("tmp_19991231235959999_tmp_x_y") + ": left over; no tmp_x_y" + end + "\n" +
               Path("tmp_20240229000000000_leap") + ": left over; no leap" + end + "\n" +
               Path("tmp_20261225011500123_a.bin") + ": left over; a.bin is there" + end + "\n" +
               Path("tmp_20261225011500124_gone") + ": left over; no gone" + end + "\n";
    }

    std::vector<std::string> Unlisted() const {
        std::vector<std::string> names;
        for (const LeftoverName& n : kLeftoverNames)
            if (!n.listed) names.push_back(n.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Leftovers, ListsOnlyTheTemporaryFilesOfJobsAndKeepsThem) {
    const Outcome r = Invoke({"leftovers", "@"});
    EXPECT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, Lines(""));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Names().size(), std::size(kLeftoverNames));
}

TEST_F(Leftovers, DeletesOnlyTheTemporaryFilesOfJobs) {
    const Outcome r = Invoke({"leftovers", "--delete", "@"});
    EXPECT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, Lines("; deleted"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Names(), Unlisted());
    EXPECT_EQ(ReadFile(Path("a.bin")), "left");
}

// A file of that form that a job holds, as a running job holds its own: listed as in use, and
// not deleted.
TEST_F(Leftovers, AFileThatAJobHoldsIsInUseAndKept) {
    const std::string held = Path("tmp_20261225011500128_held");
    WriteFile(held, "being written");
    std::optional<platform::File> hold = platform::File::Open(held, platform::OpenMode::ReadOnly);
    Outcome r = Invoke({"leftovers", "@"});
    EXPECT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, Lines("") + held + ": in use by a running job\n");
    EXPECT_EQ(r.err, "");
    r = Invoke({"leftovers", "--delete", "@"});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.out, Lines("; deleted"));
    EXPECT_EQ(r.err, "vexocrypt: " + held + ": in use by a running job; not deleted\n");
    hold.reset();  // Windows lets nobody else read it while it is held
    EXPECT_EQ(ReadFile(held), "being written");
}

TEST_F(Leftovers, AMissingFolderFailsAndTheOthersAreStillDone) {
    const Outcome r = Invoke({"leftovers", "@nothing", "@"});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.out, Lines(""));
    EXPECT_EQ(r.err.rfind(Expand("vexocrypt: @nothing: "), 0), 0u) << r.err;
}

// --- a file that the system refuses while the job runs ---------------------------------------

// The source held open, without sharing, by another opener: the tool's own open of it fails, and
// it shows the system's reason after the file, before the library has touched anything.
struct LockedCase {
    const char* name;
    std::vector<std::string> args;
    const char* err_prefix;  // "@name" expanded; the system's reason follows
};
void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const LockedCase kLockedCases[] = {
    {.name = "EncryptToDest", .args = {"encrypt", "@a", "@b"}, .err_prefix = "vexocrypt: @a: "},
    {.name = "DecryptInPlace", .args = {"decrypt", "@a"}, .err_prefix = "vexocrypt: @a: "},
    {.name = "OneOfSeveral", .args = {"decrypt", "-i", "@a"}, .err_prefix = "vexocrypt: @a: "},
};
// clang-format on

class LockedSource : public ::testing::TestWithParam<LockedCase>, public ToolTest {};

TEST_P(LockedSource, FailsWithTheSystemReason) {
    WriteFile(Path("a"), kRoundTripPlain);
    const Outcome r = [&] {
        const platform::File holder = platform::File::Open(Path("a"), platform::OpenMode::ReadOnly);
        return Invoke(GetParam().args, {.env = {{kKeyVariable, kRoundTripKey}}});
    }();
    EXPECT_EQ(r.code, kExitFailure);
    const std::string prefix = Expand(GetParam().err_prefix);
    ASSERT_TRUE(r.err.starts_with(prefix)) << r.err;
    const std::string reason = r.err.substr(prefix.size());
    EXPECT_GT(reason.size(), 1u) << r.err;
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << r.err;  // one line
#ifndef _WIN32
    EXPECT_EQ(reason, "reading: in use by another process\n");  // not flock's "Resource temporarily unavailable"
#endif
    EXPECT_EQ(ReadFile(Path("a")), kRoundTripPlain);
}

INSTANTIATE_TEST_SUITE_P(cli, LockedSource, ::testing::ValuesIn(kLockedCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- the error line of each cause ------------------------------------------------------------

// What goes wrong while the tool runs, made to happen.
enum class Mishap {
    None,
    AsAnotherUser,    // the tool runs as user 4243, to whom root's folder "closed" is closed (POSIX)
    NoRoom,           // the disk is full at the first write of the result
    NoRoomLater,      // the disk fills up at the second write of the result
    NoRoomNamedFile,  // as NoRoom, the result named from its creation on (as on Windows)
    ReadFails,        // the first read of the source fails
    SourceShrinks,    // the source loses its second half at the job's first read of it (POSIX)
    SourceGrows,      // the source gets more bytes at the job's first read of it (POSIX)
    LeftoverHeld,     // tmp_20261225011500123_x is held as a running job holds its file
};

// One cause and the line it gives: "vexocrypt: FILE: what was being done: the cause", FILE as
// the command line named it. Nothing is replaced, and nothing is left but what was there.
struct ErrorLineCase {
    const char* name;
    Mishap mishap;
    std::vector<std::string> args;
    std::string line;                       // stderr up to the system's reason; "@name" expanded
    std::string cause = {};                 // the system's reason that ends it, in POSIX words
    std::vector<std::string> tree = {"a"};  // the folder afterwards (sub-folders end in "/")
    bool big = false;                       // the source is 2 MiB, in slices under -j 4; else 11 bytes
};
void PrintTo(const ErrorLineCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ErrorLineCase kErrorLines[] = {
    {.name = "FolderNotWritable", .mishap = Mishap::AsAnotherUser, .args = {"encrypt", "@a", "@closed|b"},
     .line = "vexocrypt: @closed|b: cannot create the result in '@closed': ", .cause = "Permission denied",
     .tree = {"a", "closed/"}},
    {.name = "FolderMissing", .mishap = Mishap::None, .args = {"encrypt", "@a", "@nothing|sub|b"},
     .line = "vexocrypt: @nothing|sub|b: cannot create the folder '@nothing|sub': ",
     .cause = "No such file or directory"},
    {.name = "DiskFull", .mishap = Mishap::NoRoom, .args = {"encrypt", "@a", "@big"},
     .line = "vexocrypt: @big: writing the result: ", .cause = "No space left on device"},
    // Not the temporary file's name, which is gone by then.
    {.name = "DiskFullNamedFile", .mishap = Mishap::NoRoomNamedFile, .args = {"encrypt", "@a", "@big"},
     .line = "vexocrypt: @big: writing the result: ", .cause = "No space left on device"},
    {.name = "DiskFullInSlices", .mishap = Mishap::NoRoomLater, .args = {"encrypt", "-j", "4", "@a", "@big"},
     .line = "vexocrypt: @big: writing the result: ", .cause = "No space left on device", .big = true},
    // In place the one FILE is both: the step tells which.
    {.name = "DiskFullInPlace", .mishap = Mishap::NoRoom, .args = {"decrypt", "@a"},
     .line = "vexocrypt: @a: writing the result: ", .cause = "No space left on device"},
    {.name = "ReadFails", .mishap = Mishap::ReadFails, .args = {"encrypt", "@a", "@b"},
     .line = "vexocrypt: @a: reading: ", .cause = "Input/output error"},
    {.name = "ReadFailsInPlace", .mishap = Mishap::ReadFails, .args = {"decrypt", "-i", "@a"},
     .line = "vexocrypt: @a: reading: ", .cause = "Input/output error"},
    // Whatever -j: the windows of one thread and the slices of several fail alike.
    {.name = "SourceShrinks", .mishap = Mishap::SourceShrinks, .args = {"encrypt", "-j", "1", "@a", "@b"},
     .line = "vexocrypt: @a: changed while it was being encrypted; kept, and nothing written", .big = true},
    {.name = "SourceShrinksInSlices", .mishap = Mishap::SourceShrinks, .args = {"encrypt", "-j", "4", "@a", "@b"},
     .line = "vexocrypt: @a: changed while it was being encrypted; kept, and nothing written", .big = true},
    {.name = "SourceShrinksInPlace", .mishap = Mishap::SourceShrinks, .args = {"encrypt", "@a"},
     .line = "vexocrypt: @a: changed while it was being encrypted; left as it was"},
    {.name = "SourceGrows", .mishap = Mishap::SourceGrows, .args = {"encrypt", "-j", "1", "@a", "@b"},
     .line = "vexocrypt: @a: changed while it was being encrypted; kept, and nothing written", .big = true},
    {.name = "SourceGrowsInSlices", .mishap = Mishap::SourceGrows, .args = {"encrypt", "-j", "4", "@a", "@b"},
     .line = "vexocrypt: @a: changed while it was being encrypted; kept, and nothing written", .big = true},
    {.name = "LeftoverHeld", .mishap = Mishap::LeftoverHeld, .args = {"leftovers", "--delete", "@"},
     .line = "vexocrypt: @|tmp_20261225011500123_x: in use by a running job; not deleted",
     .tree = {"a", "tmp_20261225011500123_x"}},
};
// clang-format on

class ErrorLine : public ::testing::TestWithParam<ErrorLineCase>, public ToolTest {
protected:
    // The folder's files and sub-folders, relative, sorted.
    std::vector<std::string> Tree() const {
        std::vector<std::string> names;
        const std::filesystem::path root = Path("");
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            names.push_back(e.path().lexically_relative(root).generic_string() + (e.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    // The run, as the mishap has it happen.
    Outcome Run(const ErrorLineCase& c, std::string& source) {
        namespace faults = platform::faults;
        const Surroundings keyed{.env = {{kKeyVariable, kRoundTripKey}}};
        struct Disarm {
            ~Disarm() {
                faults::ArmAnyThread(faults::Facility::Write, 0);
                faults::ArmAnyThread(faults::Facility::Read, 0);
                faults::SetObserver({});
                faults::Disarm();
                faults::RefuseUnnamedFiles(false);
            }
        } disarm;
        switch (c.mishap) {
        case Mishap::None: break;
        case Mishap::AsAnotherUser: return InvokeAsAnotherUser(c.args, keyed);
        case Mishap::NoRoomNamedFile: faults::RefuseUnnamedFiles(true); [[fallthrough]];
        case Mishap::NoRoom: faults::ArmAnyThread(faults::Facility::Write, 1); break;
        case Mishap::NoRoomLater: faults::ArmAnyThread(faults::Facility::Write, 2); break;
        case Mishap::ReadFails: faults::ArmAnyThread(faults::Facility::Read, 1); break;
        case Mishap::SourceShrinks:
        case Mishap::SourceGrows: {
            // At the job's first read of the source, on this thread (the first job's, and the
            // first slice's): nothing of it has been read yet.
            const std::string grown = source + "eleven more";
            source = c.mishap == Mishap::SourceGrows ? grown : source.substr(0, source.size() / 2);
            faults::Arm(0);
            faults::SetObserver(
                [this, changed = false, bytes = source](std::uint64_t, const faults::Call& call) mutable {
                    if (changed || call.facility != faults::Facility::Read || call.path != Path("a")) return;
                    changed = true;
                    WriteFile(Path("a"), bytes);
                });
            break;
        }
        case Mishap::LeftoverHeld: {
            WriteFile(Path("tmp_20261225011500123_x"), "left");
            const platform::File held =
                platform::File::Open(Path("tmp_20261225011500123_x"), platform::OpenMode::ReadOnly);
            return Invoke(c.args, keyed);
        }
        }
        return Invoke(c.args, keyed);
    }

    // Invoke as user 4243 where this is root (which may write anywhere); as this user otherwise.
    // The child hands its standard error back through a pipe.
    Outcome InvokeAsAnotherUser(const std::vector<std::string>& args, const Surroundings& s) {
#ifndef _WIN32
        if (::getuid() != 0) return Invoke(args, s);
        int pipe[2];
        if (::pipe(pipe) != 0) return {-1, "", "no pipe"};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(4243) != 0 || ::setuid(4243) != 0) ::_exit(100);
            const Outcome r = Invoke(args, s);
            for (std::size_t at = 0; at < r.err.size();) {
                const ssize_t n = ::write(pipe[1], r.err.data() + at, r.err.size() - at);
                if (n <= 0) ::_exit(101);
                at += static_cast<std::size_t>(n);
            }
            ::_exit(r.code);
        }
        ::close(pipe[1]);
        std::string err;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", err};
#else
        return Invoke(args, s);
#endif
    }
};

TEST_P(ErrorLine, NamesTheFileTheStepAndTheCause) {
    const ErrorLineCase& c = GetParam();
#ifdef _WIN32
    if (c.mishap == Mishap::AsAnotherUser || c.mishap == Mishap::SourceShrinks || c.mishap == Mishap::SourceGrows)
        GTEST_SKIP() << "POSIX: another user, a file changed under the job's hold";
#endif
    std::string source = c.big ? test::MakeKnownFile((2 << 20) + 3).plain : kRoundTripPlain;
    WriteFile(Path("a"), source);
#ifndef _WIN32
    if (c.mishap == Mishap::AsAnotherUser) {
        namespace fs = std::filesystem;
        fs::create_directory(Path("closed"));  // 0755 and root's: closed to another user
        fs::permissions(Path(""), fs::perms::all);
        if (::getuid() != 0) fs::permissions(Path("closed"), fs::perms::owner_read | fs::perms::owner_exec);
    }
#endif
    const Outcome r = Run(c, source);
    EXPECT_EQ(r.code, kExitFailure);
    const std::string line = Expand(c.line);
#ifdef _WIN32
    EXPECT_TRUE(r.err.starts_with(line) && r.err.find('\n') == r.err.size() - 1) << r.err;  // the system's words
#else
    EXPECT_EQ(r.err, line + c.cause + "\n");
#endif
    EXPECT_EQ(Tree(), c.tree);
    EXPECT_TRUE(ReadFile(Path("a")) == source) << "the source is as the mishap left it";
}

INSTANTIATE_TEST_SUITE_P(cli, ErrorLine, ::testing::ValuesIn(kErrorLines),
                         [](const auto& c) { return std::string(c.param.name); });

// --- where the key comes from ---------------------------------------------------------------

// The block "01234567" (3031323334353637) under each key, computed with OpenSSL's des-ecb. A
// key shorter than eight bytes is completed with "?".
// clang-format off
const std::map<std::string, std::string> kCipherUnder = {
    {"abcd????", "01B71E05E99C708C"},
    {"abcd\n???", "844B633BD93D8CF4"},
    {"envkey12", "E5FFA49BE0DAA4BB"},
    {"argkey12", "8D599C628AF2A897"},
    {"typedkey", "77D493F7BD48787D"},
    {"????????", "9A5A166C7F6765D0"},  // the empty key
};
// clang-format on
// "01234567" as encrypt-cfg makes it under the key: the MD5 of the cipher block (md5sum) in
// uppercase hex, then the block.
// clang-format off
const std::map<std::string, std::string> kEncryptedUnder = {
    {"typedkey", "905DBA55994A254BDC9C6965EBE1D9F8" + HexBytes("77D493F7BD48787D")},
};
// clang-format on

const std::vector<std::string> kTypedTwice = {"typedkey", "typedkey"};
const std::vector<std::string> kTypedOnce = {"typedkey"};
const std::vector<std::string> kAskedTwice = {"Key: ", "Key again: "};
const std::vector<std::string> kAskedOnce = {"Key: "};
const std::string kKeyOptionWarning = "vexocrypt: " + kWarning + ", where other local users can see it\n";
const std::string kEmptyKeyWarning = "vexocrypt: warning: the key is empty, which means \"????????\"\n";
const std::string kNoKey = "vexocrypt: encrypt-cfg: no key: ";
const std::string kNoTerminal = "use --key-file FILE or set VEXOCRYPT_KEY (there is no terminal to ask on)\n";
const std::string kHint = "Run 'vexocrypt encrypt-cfg --help' for usage.\n";

struct KeyCase {
    const char* name = "";
    const char* verb = "encrypt-cfg";                    // or decrypt-cfg, of kEncryptedUnder
    std::optional<std::string> key_file = {};            // content of the file given with --key-file
    std::optional<std::string> env = {};                 // VEXOCRYPT_KEY
    std::optional<std::string> arg = {};                 // --key
    std::optional<std::vector<std::string>> typed = {};  // the lines typed at the prompts
    bool quiet = false;                                  // --quiet
    int code = kExitSuccess;
    const char* used = "";                  // the key the cipher shows, padded to eight bytes
    std::vector<std::string> prompts = {};  // the prompts shown
    std::string err = {};                   // all of stderr
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const KeyCase kKeyCases[] = {
    // The first source there wins: --key-file, --key, VEXOCRYPT_KEY, the prompt.
    {.name = "FileOverEnvAndPrompt", .key_file = "abcd\n", .env = "envkey12", .typed = kTypedTwice,
     .used = "abcd????"},
    {.name = "FileWithoutLineEnd", .key_file = "abcd", .used = "abcd????"},
    {.name = "FileCrLfRemoved", .key_file = "abcd\r\n", .used = "abcd????"},
    // Two keys on the command line: which one was meant cannot be told.
    {.name = "FileAndArg", .key_file = "abcd\n", .arg = "argkey12", .code = kExitUsage,
     .err = "vexocrypt: --key-file and --key exclude each other: give one key\n" + kHint},
    {.name = "FileOnlyOneLineEndRemoved", .key_file = "abcd\n\n", .used = "abcd\n???"},
    {.name = "ArgOverEnv", .env = "envkey12", .arg = "argkey12", .typed = kTypedTwice, .used = "argkey12",
     .err = kKeyOptionWarning},
    {.name = "ArgOverPrompt", .arg = "argkey12", .typed = kTypedTwice, .used = "argkey12", .err = kKeyOptionWarning},
    {.name = "EnvOverPrompt", .env = "envkey12", .typed = kTypedTwice, .used = "envkey12"},
    {.name = "PromptAsksTwiceToEncrypt", .typed = kTypedTwice, .used = "typedkey", .prompts = kAskedTwice},
    {.name = "PromptAsksOnceToDecrypt", .verb = "decrypt-cfg", .typed = kTypedOnce, .used = "typedkey",
     .prompts = kAskedOnce},
    {.name = "NoKeyNoTerminal", .code = kExitUsage, .err = kNoKey + kNoTerminal + kHint},
    // An empty VEXOCRYPT_KEY is not set.
    {.name = "EmptyEnvIsNotSet", .env = "", .arg = "argkey12", .used = "argkey12", .err = kKeyOptionWarning},
    {.name = "EmptyEnvLeavesThePrompt", .env = "", .typed = kTypedTwice, .used = "typedkey", .prompts = kAskedTwice},
    {.name = "EmptyEnvIsNoKey", .env = "", .code = kExitUsage,
     .err = kNoKey + "VEXOCRYPT_KEY is empty, which counts as not set; " + kNoTerminal + kHint},
    // The empty key given as such is used, with a warning.
    {.name = "EmptyArg", .arg = "", .used = "????????", .err = kKeyOptionWarning + kEmptyKeyWarning},
    {.name = "EmptyArgOverEnv", .env = "envkey12", .arg = "", .used = "????????",
     .err = kKeyOptionWarning + kEmptyKeyWarning},
    {.name = "EmptyArgQuiet", .arg = "", .quiet = true, .used = "????????"},
    {.name = "EmptyFileOverEnv", .key_file = "", .env = "envkey12", .used = "????????", .err = kEmptyKeyWarning},
    {.name = "EmptyFileButALineEnd", .key_file = "\r\n", .used = "????????", .err = kEmptyKeyWarning},
    // Only the bytes before the first zero byte count.
    {.name = "FileWithZeroByteFirst", .key_file = std::string("\0abcd", 5), .used = "????????",
     .err = kEmptyKeyWarning},
    {.name = "EmptyLineTyped", .typed = std::vector<std::string>{"", ""}, .used = "????????", .prompts = kAskedTwice,
     .err = kEmptyKeyWarning},
    // The prompt's refusals: nothing done.
    {.name = "TypedKeysDiffer", .typed = std::vector<std::string>{"typedkey", "typedkez"}, .code = kExitUsage,
     .prompts = kAskedTwice, .err = "vexocrypt: encrypt-cfg: the two keys typed differ\n" + kHint},
    {.name = "EndOfInputAtThePrompt", .typed = std::vector<std::string>{}, .code = kExitUsage, .prompts = kAskedOnce,
     .err = kNoKey + "the input ended at the prompt\n" + kHint},
    {.name = "EndOfInputAtTheSecondPrompt", .typed = kTypedOnce, .code = kExitUsage, .prompts = kAskedTwice,
     .err = kNoKey + "the input ended at the prompt\n" + kHint},
};
// clang-format on

class KeySource : public ::testing::TestWithParam<KeyCase>, public ToolTest {};

TEST_P(KeySource, TakesFirstThatIsThereAndNeverShowsIt) {
    const KeyCase& c = GetParam();
    const bool encrypting = std::string(c.verb) == "encrypt-cfg";
    std::vector<std::string> args{c.verb};
    Surroundings s{.in = encrypting ? "01234567" : kEncryptedUnder.at(c.used), .typed = c.typed};
    if (c.key_file) {
        WriteFile(Path("key"), *c.key_file);
        args.insert(args.end(), {"--key-file", "@key"});
    }
    if (c.env) s.env[kKeyVariable] = *c.env;
    if (c.arg) args.insert(args.end(), {"--key", *c.arg});
    if (c.quiet) args.push_back("--quiet");

    const Outcome r = Invoke(args, s);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);  // each warning once, and only about the key used
    EXPECT_EQ(r.prompts, c.prompts);
    for (const auto& key : {"abcd", "envkey12", "argkey12", "typedkey", "typedkez"})
        EXPECT_EQ(r.err.find(key), std::string::npos) << r.err;
    if (c.code != kExitSuccess) {
        EXPECT_EQ(r.out, "");
    } else if (encrypting) {
        ASSERT_EQ(r.out.size(), 40u);
        EXPECT_EQ(test::ToHex(r.out.substr(32)), kCipherUnder.at(c.used));
    } else {
        EXPECT_EQ(r.out, "01234567");
    }
}

INSTANTIATE_TEST_SUITE_P(cli, KeySource, ::testing::ValuesIn(kKeyCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- configuration strings: known answers and text forms ------------------------------------

// A plain string shorter than one block is not enciphered: "abc" under any key becomes
// MD5("abc") = 900150983CD24FB0D6963F7D28E17F72 (RFC 1321, appendix A.5) followed by "abc".
struct CfgVector {
    const char* name;
    const char* format;
    std::string encrypted;  // as the tool writes it
};
void PrintTo(const CfgVector& v, std::ostream* os) { *os << v.name; }

// clang-format off
const CfgVector kCfgVectors[] = {
    {"Raw", "raw", "900150983CD24FB0D6963F7D28E17F72abc"},
    {"Hex", "hex", "3930303135303938334344323446423044363936334637443238453137463732616263\n"},
    {"Base64", "base64", "OTAwMTUwOTgzQ0QyNEZCMEQ2OTYzRjdEMjhFMTdGNzJhYmM=\n"},
};
// clang-format on

class CfgKnownAnswer : public ::testing::TestWithParam<CfgVector>, public ToolTest {};

TEST_P(CfgKnownAnswer, EncryptsAbcUnderAnyKey) {
    for (const std::string key : {"", "k", "another key"}) {
        WriteFile(Path("key"), key);  // the empty key given as such: an empty VEXOCRYPT_KEY is no key
        const Outcome r = Invoke({"encrypt-cfg", "--format", GetParam().format, "--key-file", "@key"}, {.in = "abc"});
        ASSERT_EQ(r.code, kExitSuccess) << r.err;
        EXPECT_EQ(r.out, GetParam().encrypted) << "key '" << key << "'";
    }
}

TEST_P(CfgKnownAnswer, DecryptsToAbc) {
    const Outcome r = Invoke({"decrypt-cfg", "--format", GetParam().format},
                             {.in = GetParam().encrypted, .env = {{kKeyVariable, "k"}}});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "abc");
}

INSTANTIATE_TEST_SUITE_P(cli, CfgKnownAnswer, ::testing::ValuesIn(kCfgVectors),
                         [](const auto& c) { return std::string(c.param.name); });

// Encrypted strings in the forms a user may hand to decrypt-cfg, under the key "k": "abc", and
// a string long enough for a wrapped line. "012345670123456701234567ab" is the block
// 360D7ABC9D34618F (OpenSSL's des-ecb under 6B3F3F3F3F3F3F3F) three times, then "ab", after
// the MD5 of those bytes (md5sum); base64(1) wraps that at 76 columns, xxd -p at 60.
struct CfgInput {
    const char* name;
    const char* format;
    std::string input;
    std::string plain = "abc";
};

const std::string kLongPlain = "012345670123456701234567ab";
void PrintTo(const CfgInput& v, std::ostream* os) { *os << v.name; }

// clang-format off
const CfgInput kCfgInputs[] = {
    {"HexLowercase", "hex", "3930303135303938334344323446423044363936334637443238453137463732616263"},
    {"HexTrailingCrLf", "hex", "3930303135303938334344323446423044363936334637443238453137463732616263\r\n"},
    {"HexTrailingSpaces", "hex", "3930303135303938334344323446423044363936334637443238453137463732616263 \t\n\n"},
    {"Base64WithoutNewline", "base64", "OTAwMTUwOTgzQ0QyNEZCMEQ2OTYzRjdEMjhFMTdGNzJhYmM="},
    {"Base64TrailingCrLf", "base64", "OTAwMTUwOTgzQ0QyNEZCMEQ2OTYzRjdEMjhFMTdGNzJhYmM=\r\n"},
    {"Base64WrappedAt76", "base64",
     "NDJBNjk3QjFEODA2MzdFMEYzREM2MjczQjJDODlCNEM2DXq8nTRhjzYNerydNGGPNg16vJ00YY9h\nYg==\n", kLongPlain},
    {"Base64WrappedCrLf", "base64",
     "NDJBNjk3QjFEODA2MzdFMEYzREM2MjczQjJDODlCNEM2DXq8nTRhjzYNerydNGGPNg16vJ00YY9h\r\nYg==\r\n", kLongPlain},
    {"HexWrappedAt60", "hex",
     "343241363937423144383036333745304633444336323733423243383942\n"
     "3443360d7abc9d34618f360d7abc9d34618f360d7abc9d34618f6162\n",
     kLongPlain},
};
// clang-format on

class CfgDecryptInput : public ::testing::TestWithParam<CfgInput>, public ToolTest {};

TEST_P(CfgDecryptInput, IsAccepted) {
    const Outcome r =
        Invoke({"decrypt-cfg", "--format", GetParam().format}, {.in = GetParam().input, .env = {{kKeyVariable, "k"}}});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(cli, CfgDecryptInput, ::testing::ValuesIn(kCfgInputs),
                         [](const auto& c) { return std::string(c.param.name); });

// Round trips of binary strings, zero bytes and line ends included, through the streams or
// through --in and --out.
struct CfgRoundTripCase {
    const char* name;
    const char* format;
    bool files;
};
void PrintTo(const CfgRoundTripCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const CfgRoundTripCase kCfgRoundTrips[] = {
    {"RawStreams", "raw", false}, {"HexStreams", "hex", false}, {"Base64Streams", "base64", false},
    {"RawFiles", "raw", true},    {"HexFiles", "hex", true},    {"Base64Files", "base64", true},
};
// clang-format on

class CfgRoundTrip : public ::testing::TestWithParam<CfgRoundTripCase>, public ToolTest {};

TEST_P(CfgRoundTrip, GivesBackThePlainBytes) {
    const CfgRoundTripCase& c = GetParam();
    const std::string plain("key=value\r\n\0\x01\xFF\x1A tail\n", 20);
    const Surroundings keyed{.env = {{kKeyVariable, "a key"}}};
    std::vector<std::string> encrypt{"encrypt-cfg", "--format", c.format};
    std::vector<std::string> decrypt{"decrypt-cfg", "--format", c.format};
    Surroundings first = keyed, second = keyed;
    if (c.files) {
        WriteFile(Path("plain"), plain);
        encrypt.insert(encrypt.end(), {"--in", "@plain", "--out", "@encrypted"});
        decrypt.insert(decrypt.end(), {"--in", "@encrypted", "--out", "@decrypted"});
    } else {
        first.in = plain;
    }

    const Outcome e = Invoke(encrypt, first);
    ASSERT_EQ(e.code, kExitSuccess) << e.err;
    const std::string encrypted = c.files ? ReadFile(Path("encrypted")) : e.out;
    if (std::string(c.format) == "raw") {
        ASSERT_EQ(encrypted.size(), 32 + plain.size());
        EXPECT_EQ(encrypted.substr(32 + 16), plain.substr(16));  // the 4-byte tail is not enciphered
        EXPECT_NE(encrypted.substr(32, 16), plain.substr(0, 16));
    } else {
        EXPECT_TRUE(encrypted.ends_with("\n"));
    }
    if (!c.files) second.in = encrypted;

    const Outcome d = Invoke(decrypt, second);
    ASSERT_EQ(d.code, kExitSuccess) << d.err;
    EXPECT_EQ(c.files ? ReadFile(Path("decrypted")) : d.out, plain);
}

INSTANTIATE_TEST_SUITE_P(cli, CfgRoundTrip, ::testing::ValuesIn(kCfgRoundTrips),
                         [](const auto& c) { return std::string(c.param.name); });

// The bytes after the last whole block stay readable in an encrypted string: encrypt-cfg says
// how many, unless --quiet.
struct TailCase {
    const char* name;
    std::string plain;
    bool quiet;
    std::string err;  // all of stderr
};
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

const std::string kTailWarning = "vexocrypt: warning: the last ";
const std::string kTailWhy = " left as they are: the format encrypts whole 8-byte blocks and copies the rest\n";

// clang-format off
const TailCase kTailCases[] = {
    {"PasswordInTheTail", "user=a;pw=b", false, kTailWarning + "3 bytes are" + kTailWhy},
    {"OneByte", "012345678", false, "vexocrypt: warning: the last 1 byte is" + kTailWhy},
    {"SevenBytes", "012345670123456", false, kTailWarning + "7 bytes are" + kTailWhy},
    {"ShorterThanABlock", "abc", false, kAbcLeftAsItIs},
    {"WholeBlocks", "user=a;pw=secret", false, ""},
    {"Quiet", "user=a;pw=b", true, ""},
};
// clang-format on

class CfgTail : public ::testing::TestWithParam<TailCase>, public ToolTest {};

TEST_P(CfgTail, IsSaidToStayReadable) {
    const TailCase& c = GetParam();
    std::vector<std::string> args{"encrypt-cfg", "--format", "hex"};
    if (c.quiet) args.push_back("-q");
    const Outcome r = Invoke(args, {.in = c.plain, .env = {{kKeyVariable, "k"}}});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.err, c.err);
    // What the warning says: the tail is there, as it was.
    const std::size_t tail = c.plain.size() % 8;
    EXPECT_TRUE(r.out.ends_with(test::ToHex(c.plain.substr(c.plain.size() - tail)) + "\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(cli, CfgTail, ::testing::ValuesIn(kTailCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- the library's messages -----------------------------------------------------------------

struct MessageCase {
    const char* name;
    const char* verb;
    std::string in;
    bool shows_cp936;
    int code;
    std::string err;  // all of stderr
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const MessageCase kMessageCases[] = {
    {"ChecksumShown", "decrypt-cfg", "00000000000000000000000000000000abc", true, kExitChecksum,
     "vexocrypt: decrypt-cfg: " + kChecksumCp936 + " (checksum mismatch)\n"},
    {"ChecksumEnglishOnly", "decrypt-cfg", "00000000000000000000000000000000abc", false, kExitChecksum,
     "vexocrypt: decrypt-cfg: checksum mismatch\n"},
    {"NothingToEncrypt", "encrypt-cfg", "", true, kExitFailure,
     "vexocrypt: encrypt-cfg: " + kEncryptNoSourceCp936 + " (no data to encrypt)\n"},
    // The checksum of nothing matches, and nothing is left to decrypt.
    {"EmptyPayload", "decrypt-cfg", "D41D8CD98F00B204E9800998ECF8427E", true, kExitFailure,
     "vexocrypt: decrypt-cfg: " + kDecryptFailedCp936 + " (decrypting failed)\n"},
    // Without --format hex, "abc" in hex (kCfgVectors) mismatches; the hint says why.
    {"ChecksumOfHexText", "decrypt-cfg", "3930303135303938334344323446423044363936334637443238453137463732616263\n",
     false, kExitChecksum,
     "vexocrypt: decrypt-cfg: checksum mismatch\nvexocrypt: hint: the input is hex text; read it with --format hex\n"},
    {"ChecksumOfBase64Text", "decrypt-cfg", "OTAwMTUwOTgzQ0QyNEZCMEQ2OTYzRjdEMjhFMTdGNzJhYmM=", false, kExitChecksum,
     "vexocrypt: decrypt-cfg: checksum mismatch\nvexocrypt: hint: the input is base64 text; read it with --format "
     "base64\n"},
};
// clang-format on

class LibraryMessage : public ::testing::TestWithParam<MessageCase>, public ToolTest {};

TEST_P(LibraryMessage, IsShownWithItsEnglishSense) {
    const MessageCase& c = GetParam();
    const Outcome r = Invoke({c.verb}, {.in = c.in, .env = {{kKeyVariable, "k"}}, .showsCp936 = c.shows_cp936});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(cli, LibraryMessage, ::testing::ValuesIn(kMessageCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- verify-cfg ------------------------------------------------------------------------------

// The library's message for an empty string to decrypt: 没有传入解密源文件数据。
const std::string kDecryptNoSourceCp936 =
    "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3";
const std::string kMismatchLine = "vexocrypt: verify-cfg: " + kChecksumCp936 + " (checksum mismatch)\n";
const std::string kHexHint = "vexocrypt: hint: the input is hex text; read it with --format hex\n";
const std::string kBase64Hint = "vexocrypt: hint: the input is base64 text; read it with --format base64\n";

// The encrypted strings are those of kCfgVectors and kCfgInputs ("abc", and the long string of
// three blocks), changed where a row says so.
struct VerifyCase {
    const char* name = "";
    std::vector<std::string> args = {};    // after "verify-cfg"; "@name" expanded
    std::string in = {};                   // standard input
    std::optional<std::string> file = {};  // the content of @s, when there is one
    int code = kExitSuccess;
    std::string err = {};  // all of stderr ("@name" expanded)
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const VerifyCase kVerifyCases[] = {
    {.name = "RawIntact", .in = "900150983CD24FB0D6963F7D28E17F72abc", .err = "-: checksum intact\n"},
    {.name = "HexIntact", .args = {"--format", "hex"},
     .in = "3930303135303938334344323446423044363936334637443238453137463732616263\n", .err = "-: checksum intact\n"},
    {.name = "Base64WrappedIntact", .args = {"--format", "base64"},
     .in = "NDJBNjk3QjFEODA2MzdFMEYzREM2MjczQjJDODlCNEM2DXq8nTRhjzYNerydNGGPNg16vJ00YY9h\r\nYg==\r\n",
     .err = "-: checksum intact\n"},
    {.name = "FileIntact", .args = {"--in", "@s"}, .file = "900150983CD24FB0D6963F7D28E17F72abc",
     .err = "@s: checksum intact\n"},
    {.name = "QuietIntact", .args = {"--quiet"}, .in = "900150983CD24FB0D6963F7D28E17F72abc"},
    {.name = "QuietShortIntact", .args = {"-q"}, .in = "900150983CD24FB0D6963F7D28E17F72abc"},
    // MD5 of nothing (RFC 1321, A.5): intact, though decrypt-cfg finds nothing to decrypt in it.
    {.name = "ChecksumOfNothing", .in = "D41D8CD98F00B204E9800998ECF8427E", .err = "-: checksum intact\n"},
    {.name = "CipherByteChanged", .in = "900150983CD24FB0D6963F7D28E17F72abd", .code = kExitChecksum,
     .err = kMismatchLine},
    {.name = "DigitChanged", .in = "900150983CD24FB0D6963F7D28E17F73abc", .code = kExitChecksum,
     .err = kMismatchLine},
    {.name = "LowercaseDigits", .in = "900150983cd24fb0d6963f7d28e17f72abc", .code = kExitChecksum,
     .err = kMismatchLine},
    {.name = "Cut", .in = "900150983CD24FB0D6963F7D28E17F72ab", .code = kExitChecksum, .err = kMismatchLine},
    {.name = "ShorterThanAChecksum", .in = "abc", .code = kExitChecksum, .err = kMismatchLine},
    {.name = "QuietMismatchIsReported", .args = {"-q"}, .in = "abc", .code = kExitChecksum, .err = kMismatchLine},
    {.name = "FileMismatch", .args = {"--in", "@s", "--format", "hex"},
     .file = "3930303135303938334344323446423044363936334637443238453137463732616264", .code = kExitChecksum,
     .err = kMismatchLine},
    {.name = "Empty", .code = kExitFailure,
     .err = "vexocrypt: verify-cfg: " + kDecryptNoSourceCp936 + " (no data to decrypt)\n"},
    {.name = "InvalidHex", .args = {"--format", "hex"}, .in = "ABC", .code = kExitFailure,
     .err = "vexocrypt: verify-cfg: the input is not valid hex\n"},
    {.name = "InvalidBase64", .args = {"--format", "base64"}, .in = "A*==", .code = kExitFailure,
     .err = "vexocrypt: verify-cfg: the input is not valid base64\n"},
    {.name = "MissingInputFile", .args = {"--in", "@nothing"}, .code = kExitFailure,
     .err = "vexocrypt: verify-cfg: cannot open the input file @nothing: " + kNotFound + "\n"},
    // Text forms read as raw bytes mismatch as tampering would; the hint tells the two apart.
    {.name = "HexWithoutFormat", .in = "3930303135303938334344323446423044363936334637443238453137463732616263\n",
     .code = kExitChecksum, .err = kMismatchLine + kHexHint},
    {.name = "HexAsRawGiven", .args = {"--format", "raw"},
     .in = "3930303135303938334344323446423044363936334637443238453137463732616263", .code = kExitChecksum,
     .err = kMismatchLine + kHexHint},
    {.name = "Base64WithoutFormat", .in = "OTAwMTUwOTgzQ0QyNEZCMEQ2OTYzRjdEMjhFMTdGNzJhYmM=\r\n", .code = kExitChecksum,
     .err = kMismatchLine + kBase64Hint},
    // Hex digits too few for a checksum and a byte: no text form of a string.
    {.name = "ShortHexWithoutHint", .in = "900150983CD24FB0D6963F7D28E17F72", .code = kExitChecksum,
     .err = kMismatchLine},
};
// clang-format on

class VerifyCfg : public ::testing::TestWithParam<VerifyCase>, public ToolTest {};

TEST_P(VerifyCfg, AnswersTheChecksum) {
    const VerifyCase& c = GetParam();
    if (c.file) WriteFile(Path("s"), *c.file);
    std::vector<std::string> args{"verify-cfg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A key in the environment and one to type are there, for verify-cfg to leave alone.
    const Outcome r = Invoke(args, {.in = c.in, .env = {{kKeyVariable, "k"}}, .typed = kTypedOnce});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, Expand(c.err));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.prompts, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(cli, VerifyCfg, ::testing::ValuesIn(kVerifyCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- several files: --in-place, --out-dir ---------------------------------------------------

const std::string kPlain = "plain";    // stands for kRoundTripPlain in BatchCase::after
const std::string kCipher = "cipher";  // stands for kRoundTripCipher

struct BatchCase {
    const char* name = "";
    std::vector<std::string> args = {};  // "@name" expanded, "|" the system's separator
    std::vector<std::string> dirs = {};  // folders made first
    std::vector<std::string> files = {"a", "b"};
    bool cipher_files = false;                // the files hold kRoundTripCipher (else kRoundTripPlain)
    std::vector<std::string> read_only = {};  // files made read-only
    std::vector<std::pair<std::string, std::string>> links = {};     // hard links made: {file, new name}
    std::vector<std::pair<std::string, std::string>> symlinks = {};  // symbolic links made: {target, name}
    std::map<std::string, std::string> lists = {};                   // files of names for --files-from ("@" expanded)
    std::string in = {};                                             // standard input ("@" expanded)
    int code = kExitSuccess;
    std::vector<std::string> err_lines = {};        // every line of stderr, in order, begins with its entry
    std::map<std::string, std::string> after = {};  // file -> kPlain or kCipher
    std::vector<std::string> names = {};            // the folder's names afterwards
};
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const BatchCase kBatchCases[] = {
    {.name = "InPlaceEach", .args = {"encrypt", "--in-place", "@a", "@b"},
     .err_lines = {"@a: encrypted", "@b: encrypted"}, .after = {{"a", kCipher}, {"b", kCipher}}, .names = {"a", "b"}},
    {.name = "InPlaceShortFlag", .args = {"decrypt", "-i", "@a", "@b"}, .cipher_files = true,
     .err_lines = {"@a: decrypted", "@b: decrypted"}, .after = {{"a", kPlain}, {"b", kPlain}}, .names = {"a", "b"}},
    {.name = "Quiet", .args = {"encrypt", "--quiet", "--in-place", "@a", "@b"},
     .after = {{"a", kCipher}, {"b", kCipher}}, .names = {"a", "b"}},
    {.name = "OneMissingOthersDone", .args = {"encrypt", "--in-place", "@a", "@missing", "@b"}, .code = kExitFailure,
     .err_lines = {"@a: encrypted", "vexocrypt: @missing: ", "@b: encrypted"},
     .after = {{"a", kCipher}, {"b", kCipher}}, .names = {"a", "b"}},
    {.name = "QuietStillReportsFailures", .args = {"encrypt", "-q", "-i", "@a", "@missing"}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @missing: "}, .after = {{"a", kCipher}}, .names = {"a", "b"}},
    {.name = "NamedTwiceDoneOnce", .args = {"encrypt", "-i", "@a", "@a"}, .code = kExitFailure,
     .err_lines = {"@a: encrypted", "vexocrypt: @a: already encrypted in this run"}, .after = {{"a", kCipher}},
     .names = {"a", "b"}},
    // The library would write the result beside the file and leave it there.
    {.name = "ReadOnlyRefusedBeforeAnythingIsWritten", .args = {"encrypt", "-i", "@a", "@b"}, .read_only = {"a"},
     .code = kExitFailure, .err_lines = {"vexocrypt: @a: Read-only file", "@b: encrypted"},
     .after = {{"a", kPlain}, {"b", kCipher}}, .names = {"a", "b"}},
    // In place the other names of a file would keep the old bytes.
    {.name = "HardLinkRefusedInPlace", .args = {"encrypt", "-i", "@a", "@b"}, .links = {{"a", "c"}},
     .code = kExitFailure,
     .err_lines = {"vexocrypt: @a: has 2 hard links: in place, the other names would keep the old bytes "
                   "(--break-links to do it all the same)",
                   "@b: encrypted"},
     .after = {{"a", kPlain}, {"b", kCipher}, {"c", kPlain}}, .names = {"a", "b", "c"}},
    {.name = "HardLinkBrokenOnRequest", .args = {"encrypt", "--break-links", "@a"}, .links = {{"a", "c"}},
     .err_lines = {"vexocrypt: warning: @a replaced in place"}, .after = {{"a", kCipher}, {"c", kPlain}},
     .names = {"a", "b", "c"}},
    // Only a file replaced is said to be; a failure says why, and that alone.
    {.name = "InPlaceFailureAlone", .args = {"encrypt", "@missing"}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @missing: "}, .names = {"a", "b"}},
    // Deleting one name of a file leaves its bytes under the others: refused as in place.
    {.name = "HardLinkRefusedForDeleteSource", .args = {"encrypt", "--delete-source", "@a", "@d"},
     .links = {{"a", "c"}}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @a: has 2 hard links: --delete-source would leave the file under the other names "
                   "(--break-links to do it all the same)"},
     .after = {{"a", kPlain}, {"c", kPlain}}, .names = {"a", "b", "c"}},
    {.name = "HardLinkDeletedOnRequest", .args = {"encrypt", "--delete-source", "--break-links", "@a", "@d"},
     .links = {{"a", "c"}}, .after = {{"c", kPlain}, {"d", kCipher}}, .names = {"b", "c", "d"}},
    {.name = "HardLinkRefusedForDeleteSourceOutDir",
     .args = {"encrypt", "--delete-source", "--out-dir", "@out", "@a", "@b"}, .dirs = {"out"},
     .links = {{"a", "c"}}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @a: has 2 hard links: --delete-source would", "@b -> @out|b: encrypted"},
     .after = {{"a", kPlain}, {"c", kPlain}, {"out|b", kCipher}}, .names = {"a", "c", "out"}},
#ifndef _WIN32
    // Deleting a symbolic link would leave the file it names: refused before anything is
    // written; in place through the link (its target replaced) is another matter. (Wine: the
    // C++ library makes no links there; links_under_wine.sh has the case.)
    {.name = "SymbolicLinkRefusedForDeleteSource", .args = {"encrypt", "--delete-source", "@l", "@d"},
     .symlinks = {{"a", "l"}}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @l: is a symbolic link; --delete-source would leave the file it names"},
     .after = {{"a", kPlain}}, .names = {"a", "b", "l"}},
    {.name = "SymbolicLinkInPlaceWithDeleteSource", .args = {"encrypt", "--delete-source", "@l", "@a"},
     .symlinks = {{"a", "l"}}, .after = {{"a", kCipher}}, .names = {"a", "b", "l"}},
#endif
    {.name = "OutDirEach", .args = {"encrypt", "--out-dir", "@out", "@a", "@b"}, .dirs = {"out"},
     .err_lines = {"@a -> @out|a: encrypted", "@b -> @out|b: encrypted"},
     .after = {{"a", kPlain}, {"b", kPlain}, {"out|a", kCipher}, {"out|b", kCipher}}, .names = {"a", "b", "out"}},
    {.name = "OutDirWithSeparatorAtTheEnd", .args = {"decrypt", "--out-dir", "@out|", "@a"}, .dirs = {"out"},
     .cipher_files = true, .err_lines = {"@a -> @out|a: decrypted"}, .after = {{"out|a", kPlain}},
     .names = {"a", "b", "out"}},
    {.name = "OutDirDeleteSource", .args = {"encrypt", "--out-dir", "@out", "--delete-source", "@a", "@b"},
     .dirs = {"out"}, .err_lines = {"@a -> @out|a: encrypted", "@b -> @out|b: encrypted"},
     .after = {{"out|a", kCipher}, {"out|b", kCipher}}, .names = {"out"}},
    {.name = "OutDirSameNameTwice", .args = {"encrypt", "--out-dir", "@out", "@a", "@sub|a"}, .dirs = {"out", "sub"},
     .files = {"a", "sub|a"}, .code = kExitFailure,
     .err_lines = {"@a -> @out|a: encrypted", "vexocrypt: @sub|a: @out|a was written in this run, from @a"},
     .after = {{"out|a", kCipher}, {"sub|a", kPlain}}, .names = {"a", "out", "sub"}},
    // The library alone would delete an existing destination when the source is missing.
    {.name = "MissingSourceKeepsTheDestination", .args = {"encrypt", "@missing", "@b"}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @missing: "}, .after = {{"b", kPlain}}, .names = {"a", "b"}},
    // The form for one file: silent on success.
    {.name = "OneFileSilent", .args = {"encrypt", "@a", "@c"}, .after = {{"c", kCipher}}, .names = {"a", "b", "c"}},
    // Two spellings of one file with --delete-source: the library works in place.
    {.name = "SameFileWithDeleteSourceInPlace", .args = {"encrypt", "@a", "@a", "--delete-source"},
     .after = {{"a", kCipher}}, .names = {"a", "b"}},
    // One file under two spellings: the second finds it done.
    {.name = "NamedTwiceSpelledOtherwise", .args = {"encrypt", "-i", "@a", "@sub|..|a"}, .dirs = {"sub"},
     .code = kExitFailure, .err_lines = {"@a: encrypted", "vexocrypt: @sub|..|a: already encrypted in this run"},
     .after = {{"a", kCipher}}, .names = {"a", "b", "sub"}},
    // Two names of one file: the first replaced, the second (which keeps the old bytes and is
    // no longer a link of the first) replaced after it.
    {.name = "HardLinksBrokenOneAfterTheOther", .args = {"encrypt", "--break-links", "-i", "@a", "@c"},
     .links = {{"a", "c"}}, .err_lines = {"@a: encrypted", "@c: encrypted"},
     .after = {{"a", kCipher}, {"b", kPlain}, {"c", kCipher}}, .names = {"a", "b", "c"}},
    // --no-clobber: an existing DEST keeps its bytes and is reported; the other files are done.
    {.name = "NoClobberKeepsDest", .args = {"encrypt", "-n", "@a", "@b"}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @b: exists; kept (--no-clobber)"}, .after = {{"a", kPlain}, {"b", kPlain}},
     .names = {"a", "b"}},
    {.name = "NoClobberWritesAMissingDest", .args = {"encrypt", "--no-clobber", "@a", "@c"},
     .after = {{"a", kPlain}, {"c", kCipher}}, .names = {"a", "b", "c"}},
    {.name = "NoClobberOutDir", .args = {"encrypt", "-n", "--out-dir", "@out", "@a", "@b"}, .dirs = {"out"},
     .files = {"a", "b", "out|a"}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @out|a: exists; kept (--no-clobber)", "@b -> @out|b: encrypted"},
     .after = {{"a", kPlain}, {"out|a", kPlain}, {"out|b", kCipher}}, .names = {"a", "b", "out"}},
    // The source of a kept DEST is not deleted.
    {.name = "NoClobberDeleteSource", .args = {"encrypt", "-n", "--delete-source", "--out-dir", "@out", "@a", "@b"},
     .dirs = {"out"}, .files = {"a", "b", "out|a"}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @out|a: exists; kept (--no-clobber)", "@b -> @out|b: encrypted"},
     .after = {{"a", kPlain}, {"out|a", kPlain}, {"out|b", kCipher}}, .names = {"a", "out"}},
    // A DEST that is a folder is something standing there too.
    {.name = "NoClobberFolderAtDest", .args = {"encrypt", "-n", "@a", "@sub"}, .dirs = {"sub"}, .code = kExitFailure,
     .err_lines = {"vexocrypt: @sub: exists; kept (--no-clobber)"}, .after = {{"a", kPlain}},
     .names = {"a", "b", "sub"}},
    // The library makes a missing folder of DEST, one level, and that is said.
    {.name = "DestInAMissingFolder", .args = {"encrypt", "@a", "@new|c"}, .err_lines = {"vexocrypt: created folder @new"},
     .after = {{"a", kPlain}, {"new|c", kCipher}}, .names = {"a", "b", "new"}},
    {.name = "DestInAMissingFolderQuiet", .args = {"encrypt", "-q", "@a", "@new|c"},
     .after = {{"a", kPlain}, {"new|c", kCipher}}, .names = {"a", "b", "new"}},
    {.name = "DestInAFolderThatIsThere", .args = {"encrypt", "@a", "@sub|c"}, .dirs = {"sub"},
     .after = {{"sub|c", kCipher}}, .names = {"a", "b", "sub"}},
    // --files-from: the names of the list after the command line's, each done as if given there.
    {.name = "FilesFromLines", .args = {"encrypt", "-i", "--files-from", "@list"}, .lists = {{"list", "@a\n@b\n"}},
     .err_lines = {"@a: encrypted", "@b: encrypted"}, .after = {{"a", kCipher}, {"b", kCipher}},
     .names = {"a", "b", "list"}},
    {.name = "FilesFromCrLfAndEmptyLines", .args = {"encrypt", "--in-place", "--files-from", "@list"},
     .lists = {{"list", "\r\n@a\r\n\n@b"}}, .err_lines = {"@a: encrypted", "@b: encrypted"},
     .after = {{"a", kCipher}, {"b", kCipher}}, .names = {"a", "b", "list"}},
    {.name = "FilesFromAfterTheOperands", .args = {"decrypt", "--files-from", "@list", "-i", "@b"},
     .cipher_files = true, .lists = {{"list", "@a\n"}}, .err_lines = {"@b: decrypted", "@a: decrypted"},
     .after = {{"a", kPlain}, {"b", kPlain}}, .names = {"a", "b", "list"}},
    {.name = "FilesFromNul", .args = {"encrypt", "-i", "-0", "--files-from", "@list"},
     .lists = {{"list", std::string("@a\0@b\0", 6)}}, .err_lines = {"@a: encrypted", "@b: encrypted"},
     .after = {{"a", kCipher}, {"b", kCipher}}, .names = {"a", "b", "list"}},
    {.name = "FilesFromStandardInput", .args = {"encrypt", "--out-dir", "@out", "--files-from", "-"}, .dirs = {"out"},
     .in = "@a\n@b\n", .err_lines = {"@a -> @out|a: encrypted", "@b -> @out|b: encrypted"},
     .after = {{"a", kPlain}, {"out|a", kCipher}, {"out|b", kCipher}}, .names = {"a", "b", "out"}},
    {.name = "FilesFromStandardInputNul", .args = {"encrypt", "--null", "-r", "--out-dir", "@out", "--files-from", "-"},
     .dirs = {"out", "tree"}, .files = {"a", "tree|b"}, .in = std::string("@tree\0@a", 8),
     .err_lines = {"@tree|b -> @out|tree|b: encrypted", "@a -> @out|a: encrypted"},
     .after = {{"a", kPlain}, {"out|a", kCipher}, {"out|tree|b", kCipher}}, .names = {"a", "out", "tree"}},
    // A list without a name, as find gives when it finds nothing: nothing to do.
    {.name = "FilesFromEmptyList", .args = {"encrypt", "-i", "--files-from", "@list"}, .lists = {{"list", "\n\n"}},
     .after = {{"a", kPlain}, {"b", kPlain}}, .names = {"a", "b", "list"}},
    {.name = "FilesFromMissingList", .args = {"encrypt", "-i", "--files-from", "@nolist"}, .code = kExitFailure,
     .err_lines = {"vexocrypt: encrypt: cannot open the list file @nolist: "}, .after = {{"a", kPlain}},
     .names = {"a", "b"}},
#ifndef _WIN32
    // With -0 a line end is a part of a name.
    {.name = "FilesFromNulNameWithALineEnd", .args = {"encrypt", "-q", "-i", "-0", "--files-from", "@list"},
     .files = {"x\ny"}, .lists = {{"list", std::string("@x\ny\0", 5)}},
     .after = {{"x\ny", kCipher}}, .names = {"list", "x\ny"}},
#endif
    // The source of the second job is the result of the first, which is not there before the run.
    {.name = "OutDirSourceWrittenEarlierInTheRun", .args = {"encrypt", "--out-dir", "@out", "@a", "@out|a"},
     .dirs = {"out"}, .code = kExitFailure,
     .err_lines = {"@a -> @out|a: encrypted", "vexocrypt: @out|a: --out-dir would write over the file itself"},
     .after = {{"a", kPlain}, {"out|a", kCipher}}, .names = {"a", "b", "out"}},
};
// clang-format on

// Every case with -j 1, one file after the other, and with -j 4, several at once: the same.
class Batch : public ::testing::TestWithParam<std::tuple<BatchCase, unsigned>>, public ToolTest {};

TEST_P(Batch, DoesEachFileAndReportsIt) {
    const auto& [c, jobs] = GetParam();
    for (const auto& d : c.dirs) std::filesystem::create_directory(Expand("@" + d));
    for (const auto& f : c.files) WriteFile(Expand("@" + f), c.cipher_files ? kRoundTripCipher : kRoundTripPlain);
    for (const auto& [file, name] : c.links) std::filesystem::create_hard_link(Expand("@" + file), Expand("@" + name));
    for (const auto& [target, name] : c.symlinks) std::filesystem::create_symlink(target, Expand("@" + name));
    for (const auto& f : c.read_only)
        std::filesystem::permissions(Expand("@" + f),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
                                     std::filesystem::perm_options::replace);

    for (const auto& [list, names] : c.lists) WriteFile(Expand("@" + list), Expand(names));

    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-j", std::to_string(jobs)});
    const Outcome r = Invoke(args, {.in = Expand(c.in), .env = {{kKeyVariable, kRoundTripKey}}});
    EXPECT_EQ(r.code, c.code) << r.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.err.substr(at, end - at));
    ASSERT_EQ(lines.size(), c.err_lines.size()) << r.err;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(Expand(c.err_lines[i]))) << lines[i] << "\nwanted " << c.err_lines[i];
    for (const auto& [file, content] : c.after)
        EXPECT_EQ(test::ToHex(ReadFile(Expand("@" + file))),
                  test::ToHex(content == kCipher ? kRoundTripCipher : kRoundTripPlain))
            << file;
    EXPECT_EQ(Names(), c.names);
}

INSTANTIATE_TEST_SUITE_P(cli, Batch, ::testing::Combine(::testing::ValuesIn(kBatchCases), ::testing::Values(1u, 4u)),
                         [](const auto& c) {
                             return std::string(std::get<0>(c.param).name) + "Jobs" +
                                    std::to_string(std::get<1>(c.param));
                         });

// Forty small files, and among them a missing one, one named twice and another file of the same
// name as one of them: -j 4 leaves the same files and writes the same report, line for line, as
// -j 1. File i holds "01234567" and the tail i, which the block 8BB47A0CF0A9626D (kRoundTripCipher)
// precedes once encrypted.
struct ManyCase {
    const char* name;
    std::vector<std::string> options;
    const char* result_at;                // where file i's result is: this and its name
    std::vector<std::string> report_has;  // lines of the report, in order; "@" the folder, "|" the separator
};
void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ManyCase kManyCases[] = {
    {.name = "InPlace", .options = {"-i"}, .result_at = "@",
     .report_has = {"@|f0: encrypted\n", "@|f3: encrypted\n", "vexocrypt: @|missing: ",
                    "vexocrypt: @|f3: already encrypted in this run\n", "@|sub|f5: encrypted\n",
                    "@|f39: encrypted\n"}},
    {.name = "OutDir", .options = {"--out-dir", "@out"}, .result_at = "@out|",
     .report_has = {"@|f0 -> @|out|f0: encrypted\n", "vexocrypt: @|missing: ",
                    "vexocrypt: @|f3: @|out|f3 was written in this run, from @|f3\n",
                    "vexocrypt: @|sub|f5: @|out|f5 was written in this run, from @|f5\n",
                    "@|f39 -> @|out|f39: encrypted\n"}},
};
// clang-format on

class ManyFiles : public ::testing::TestWithParam<ManyCase> {};

// `text` and the number i. (Not "text" + std::to_string(i), on which GCC 12 warns wrongly.)
std::string Numbered(std::string text, int i) {
    text += std::to_string(i);
    return text;
}

TEST_P(ManyFiles, GiveTheSameFilesAndReportWithFourJobsAsWithOne) {
    const ManyCase& c = GetParam();
    const std::string block = HexBytes("8BB47A0CF0A9626D");
    std::map<std::string, std::string> reports;  // by -j
    for (const char* jobs : {"1", "4"}) {
        ToolTest t;
        std::filesystem::create_directory(t.Path("out"));
        std::filesystem::create_directory(t.Path("sub"));
        std::vector<std::string> args{"encrypt", "-j", jobs};
        args.insert(args.end(), c.options.begin(), c.options.end());
        for (int i = 0; i < 40; ++i) {
            const std::string name = Numbered("f", i);
            WriteFile(t.Path(name), Numbered("01234567", i));
            args.push_back("@" + name);
            if (i == 7) args.push_back("@missing");
            if (i == 20) args.push_back("@f3");
            if (i == 30) args.push_back("@sub|f5");
        }
        WriteFile(t.Expand("@sub|f5"), kRoundTripPlain);

        const Outcome r = t.Invoke(args, {.env = {{kKeyVariable, kRoundTripKey}}});
        EXPECT_EQ(r.code, kExitFailure) << "-j " << jobs << ": " << r.err;
        for (int i = 0; i < 40; ++i) {
            const std::string at = t.Expand(Numbered(std::string(c.result_at) + "f", i));
            EXPECT_EQ(test::ToHex(ReadFile(at)), test::ToHex(Numbered(block, i))) << "-j " << jobs << ": " << at;
        }
        const bool inPlace = std::string(c.result_at) == "@";
        EXPECT_EQ(test::ToHex(ReadFile(t.Expand("@sub|f5"))),
                  test::ToHex(inPlace ? kRoundTripCipher : kRoundTripPlain));
        // The folder's own path as "@".
        const std::string folder = t.Path("");
        std::string& report = reports[jobs];
        for (std::size_t at = 0, next; at < r.err.size(); at = next + folder.size()) {
            next = std::min(r.err.find(folder, at), r.err.size());
            report += r.err.substr(at, next - at) + (next < r.err.size() ? "@" : "");
        }
    }
    EXPECT_EQ(reports["1"], reports["4"]);
    EXPECT_EQ(std::count(reports["1"].begin(), reports["1"].end(), '\n'), 43) << reports["1"];
    std::size_t from = 0;  // the lines come in this order
    for (std::string line : c.report_has) {
        std::replace(line.begin(), line.end(), '|', static_cast<char>(std::filesystem::path::preferred_separator));
        const std::size_t at = reports["1"].find(line, from);
        ASSERT_NE(at, std::string::npos) << line << "\n" << reports["1"];
        from = at + line.size();
    }
}

INSTANTIATE_TEST_SUITE_P(cli, ManyFiles, ::testing::ValuesIn(kManyCases),
                         [](const auto& c) { return std::string(c.param.name); });

#ifndef _WIN32
// Whether a call into the platform layer looks a name up: the calls on an open file do not, nor
// does the making of an unnamed file, which looks only at its folder.
bool LooksUpItsPath(platform::faults::Facility facility) {
    using platform::faults::Facility;
    switch (facility) {
    case Facility::Size:
    case Facility::Read:
    case Facility::Write:
    case Facility::Flush:
    case Facility::Close:
    case Facility::OpenUnnamed:
    case Facility::Status:
    case Facility::CarryOver:
    case Facility::SetPermissions: return false;
    default: return true;
    }
}

// An --out-dir run of N files makes at most 10 N system calls beyond a start-up of its own (the
// key, the folders and their listings), and looks each file's names up once: the source's by
// its open, the destination's by the link that gives the result its name. Counted as calls into
// the platform layer on the one thread of -j 1: six a file, each one system call but the
// source's open (open, fstat, flock), and the two closes that no call counts make ten. (POSIX:
// on Windows every result is named from the start, and the folders' listings tell no
// identities, so each name is looked at.)
TEST(OutDirCalls, AtMostTenAFileBeyondTheStartAndEachNameLookedUpOnce) {
    namespace faults = platform::faults;
    std::map<int, std::uint64_t> calls;  // by the number of files
    for (const int files : {20, 60}) {
        ToolTest t;
        std::filesystem::create_directory(t.Path("out"));
        std::vector<std::string> args{"encrypt", "-q", "-j", "1", "--out-dir", "@out"};
        for (int i = 0; i < files; ++i) {
            WriteFile(t.Path(Numbered("f", i)), Numbered("01234567", i));
            args.push_back("@" + Numbered("f", i));
        }
        faults::Arm(0);  // traced, none failed
        const std::uint64_t before = platform::FileSystemCallCount();
        const Outcome r = t.Invoke(args, {.env = {{kKeyVariable, kRoundTripKey}}});
        calls[files] = platform::FileSystemCallCount() - before;
        const std::vector<faults::Call> trace = faults::Trace();
        faults::Disarm();
        ASSERT_EQ(r.code, kExitSuccess) << r.err;
        std::map<std::string, int> lookups;
        for (const faults::Call& call : trace)
            if (LooksUpItsPath(call.facility)) ++lookups[call.path];
        for (int i = 0; i < files; ++i) {
            EXPECT_EQ(lookups[t.Path(Numbered("f", i))], 1) << "source " << i;
            EXPECT_EQ(lookups[t.Expand(Numbered("@out|f", i))], 1) << "destination " << i;
            EXPECT_EQ(test::ToHex(ReadFile(t.Expand(Numbered("@out|f", i)))),
                      test::ToHex(Numbered(HexBytes("8BB47A0CF0A9626D"), i)));
        }
    }
    EXPECT_LE(calls[60] - calls[20], 6u * 40) << "20 files: " << calls[20] << " calls, 60 files: " << calls[60];
}
#endif

#ifdef __linux__
// Files that do not all fit on their disk: at every -j each is done, or not done, as -j 1 does
// it, one after the other, for a job writes only beside jobs whose results all fit with its own
// in the room that is free, else after the jobs before it. On a tmpfs of a few MiB mounted for
// the test (as root: skipped where it cannot be mounted).
struct FullDiskCase {
    const char* name;
    const char* tmpfs;              // its mount options
    bool inPlace;                   // the files are on the tmpfs, else copied into it (--out-dir)
    std::vector<std::size_t> kib;   // f1, f2, ... of so many KiB
    std::vector<std::string> done;  // as -j 1 does them
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const FullDiskCase kFullDisks[] = {
    // 5 MiB free: f1 takes 3, f2 1.5, f3 does not fit in what is left.
    {.name = "IntoAFolder", .tmpfs = "size=5m", .inPlace = false, .kib = {3072, 1536, 2048}, .done = {"f1", "f2"}},
    // 3 MiB free beside the files: f1 fits, f2 not even when f1 has given its old bytes back, f3
    // fits then.
    {.name = "InPlace", .tmpfs = "size=12m", .inPlace = true, .kib = {2048, 5120, 2048}, .done = {"f1", "f3"}},
    // 2 MiB free: thirty of 60 KiB fit, then of 300, 100, 200 and 100 KiB the second and the
    // fourth, and none of the six of 60 KiB after them: many more results than one look at the
    // free room holds.
    {.name = "ManyIntoAFolder", .tmpfs = "size=2m", .inPlace = false,
     .kib = {60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60,
             60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 300, 100, 200, 100, 60, 60, 60, 60, 60, 60},
     .done = {"f1", "f10", "f11", "f12", "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f2", "f20", "f21", "f22",
              "f23", "f24", "f25", "f26", "f27", "f28", "f29", "f3", "f30", "f32", "f34", "f4", "f5", "f6", "f7",
              "f8", "f9"}},
};
// clang-format on

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, FailsTheFilesThatOneJobAtATimeFails) {
    const FullDiskCase& c = GetParam();
    for (const char* jobs : {"1", "2", "3", "8"}) {
        ToolTest t;
        const std::string disk = t.Path("disk");
        std::filesystem::create_directory(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, c.tmpfs) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        struct Unmount {
            std::string at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{disk};
        std::vector<std::string> args{"encrypt", "-q", "-j", jobs};
        if (!c.inPlace) args.insert(args.end(), {"--out-dir", "@disk"});
        if (c.inPlace) args.push_back("-i");
        std::map<std::string, test::KnownFile> files;
        for (std::size_t i = 0; i < c.kib.size(); ++i) {
            const std::string name = Numbered("f", static_cast<int>(i + 1));
            files[name] = test::MakeKnownFile(c.kib[i] << 10);
            WriteFile(c.inPlace ? t.Expand("@disk|" + name) : t.Path(name), files[name].plain);
            args.push_back(c.inPlace ? "@disk|" + name : "@" + name);
        }
        const Outcome r = t.Invoke(args, {.env = {{kKeyVariable, test::kKnownKey}}});
        EXPECT_EQ(r.code, kExitFailure) << "-j " << jobs;
        std::vector<std::string> done;
        for (const auto& [name, known] : files) {
            const std::string result = ReadFile(t.Expand("@disk|" + name));
            if (result == known.cipher)
                done.push_back(name);
            else
                EXPECT_TRUE(result == (c.inPlace ? known.plain : "")) << "-j " << jobs << ": " << name;
        }
        EXPECT_EQ(done, c.done) << "-j " << jobs << "\n" << r.err;
        std::vector<std::string> names;  // no temporary file stays
        for (const auto& e : std::filesystem::directory_iterator(disk)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names.size(), c.inPlace ? files.size() : done.size()) << "-j " << jobs;
    }
}

INSTANTIATE_TEST_SUITE_P(cli, FullDisk, ::testing::ValuesIn(kFullDisks),
                         [](const auto& c) { return std::string(c.param.name); });
#endif

// --- the progress line ----------------------------------------------------------------------

// 16 MiB, the least that gets a progress line: one file, or two of 8 MiB at once. It is drawn at
// once, erased with spaces before each line of the report, and not drawn again after the last
// file; it is never in a pipe.
struct ProgressCase {
    const char* name;
    bool terminal;
    int files;
    const char* first;        // the first frame's start; none: no line
    unsigned columns = 0;     // the terminal's width (0: not known)
    std::size_t places = 64;  // the line's
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ProgressCase kProgressCases[] = {
    {.name = "OnATerminal", .terminal = true, .files = 1, .first = "\rencrypting "},
    {.name = "NeverInAPipe", .terminal = false, .files = 1, .first = nullptr},
    {.name = "SeveralFilesOnATerminal", .terminal = true, .files = 2,
     .first = "\rencrypting 0/2 files (16 MiB)  [<=>         ]  0:00"},
    {.name = "SeveralFilesNeverInAPipe", .terminal = false, .files = 2, .first = nullptr},
    // One place less than the terminal's 40 columns, what does not fit left out.
    {.name = "OnANarrowTerminal", .terminal = true, .files = 1, .first = "\rencrypting ", .columns = 40,
     .places = 39},
    {.name = "SeveralFilesOnANarrowTerminal", .terminal = true, .files = 2,
     .first = "\rencrypting 0/2 files (16 MiB)          \r", .columns = 40, .places = 39},
};
// clang-format on

// "\r", `places` spaces, "\r": what erases a line of that many places.
std::string Erasure(std::size_t places) {
    std::string erase(places + 2, ' ');
    erase.front() = erase.back() = '\r';
    return erase;
}

// `err` without the progress line's frames ("\r" and `places` places) and erasures.
std::string WithoutTheLine(const std::string& err, std::size_t places = 64) {
    const std::string erase = Erasure(places);
    std::string text, kept;
    for (std::size_t at = 0, next; at < err.size(); at = next + erase.size()) {
        next = std::min(err.find(erase, at), err.size());
        text += err.substr(at, next - at);
    }
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\r')
            at += places + 1;
        else
            kept += text[at++];
    }
    return kept;
}

class Progress : public ::testing::TestWithParam<ProgressCase>, public ToolTest {};

TEST_P(Progress, ShowsOnlyOnATerminal) {
    const ProgressCase& c = GetParam();
    std::vector<std::string> args{"encrypt", "-j", "2", "-i"};
    std::string report;
    for (int i = 0; i < c.files; ++i) {
        const std::string name = "big" + std::to_string(i);
        WriteFile(Path(name), std::string((16u << 20) / static_cast<unsigned>(c.files), 'x'));
        args.push_back("@" + name);
        report += Path(name) + ": encrypted\n";
    }
    const Outcome r = Invoke(args, {.env = {{kKeyVariable, "k"}}, .terminal = c.terminal, .errColumns = c.columns});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    if (!c.first) {
        EXPECT_EQ(r.err, report);
        return;
    }
    const std::string erase = Erasure(c.places);
    EXPECT_TRUE(r.err.starts_with(c.first)) << r.err;
    EXPECT_EQ(WithoutTheLine(r.err, c.places), report) << r.err;
    const std::size_t last = r.err.rfind(erase);
    ASSERT_NE(last, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r', last + erase.size()), std::string::npos) << "drawn after the last file: " << r.err;
    EXPECT_TRUE(r.err.substr(0, r.err.find('\n')).ends_with(erase + Path("big0") + ": encrypted")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(cli, Progress, ::testing::ValuesIn(kProgressCases),
                         [](const auto& c) { return std::string(c.param.name); });

// A stream's progress line on a terminal: drawn at once for a regular file of 16 MiB on standard
// input (its size known, read into a file DEST by the file job or to standard output); for a
// pipe, whose size is not known, counting the bytes, as soon as 16 MiB have passed. Never below
// that, without a terminal or with --quiet. Erased at the end, with nothing after it.
struct StreamProgressCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::size_t length = 16u << 20;
    bool regular = false;  // standard input a regular file (else a pipe)
    bool terminal = true;
    const char* first = nullptr;  // the first frame's start; none: no line
};
void PrintTo(const StreamProgressCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const StreamProgressCase kStreamProgressCases[] = {
    {.name = "RegularFileIntoAFile", .args = {"encrypt", "-", "@out"}, .regular = true,
     .first = "\rencrypting standard input (16 MiB)  [<=>         ]  0:00"},
    {.name = "RegularFileToStandardOutput", .args = {"decrypt", "-", "-"}, .regular = true,
     .first = "\rdecrypting standard input (16 MiB)  [<=>         ]  0:00"},
    {.name = "RegularFileOnOneThread", .args = {"encrypt", "-j", "1", "-"}, .regular = true,
     .first = "\rencrypting standard input (16 MiB)  [<=>         ]  0:00"},
    {.name = "PipeIntoAFile", .args = {"encrypt", "-", "@out"}, .length = (16u << 20) + 9,
     .first = "\rencrypting standard input  16 MiB  "},
    {.name = "PipeToStandardOutputOnOneThread", .args = {"decrypt", "-j", "1", "-"}, .length = (16u << 20) + 9,
     .first = "\rdecrypting standard input  16 MiB  "},
    {.name = "PipeBelowSixteenMiB", .args = {"encrypt", "-"}, .length = (16u << 20) - 1},
    {.name = "RegularFileBelowSixteenMiB", .args = {"encrypt", "-"}, .length = (16u << 20) - 1, .regular = true},
    {.name = "PipeQuiet", .args = {"encrypt", "-q", "-"}, .length = (16u << 20) + 9},
    {.name = "RegularFileQuiet", .args = {"encrypt", "-q", "-", "@out"}, .regular = true},
    {.name = "PipeNeverInAPipe", .args = {"encrypt", "-"}, .length = (16u << 20) + 9, .terminal = false},
};
// clang-format on

class StreamProgress : public ::testing::TestWithParam<StreamProgressCase>, public ToolTest {};

TEST_P(StreamProgress, ShowsOnATerminal) {
    const StreamProgressCase& c = GetParam();
    const std::string bytes(c.length, 'x');
    Surroundings s{.env = {{kKeyVariable, "k"}}, .terminal = c.terminal, .piece = 65536};
    if (c.regular) {
        WriteFile(Path("in"), bytes);
        s.inFile = "in";
    } else {
        s.in = bytes;
    }
    const Outcome r = Invoke(c.args, s);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.out.size() + (c.args.back() == "@out" ? ReadFile(Path("out")).size() : 0), c.length);
    if (!c.first) {
        EXPECT_EQ(r.err, "");
        return;
    }
    const std::string erase = "\r" + std::string(64, ' ') + "\r";
    EXPECT_TRUE(r.err.starts_with(c.first)) << r.err;
    EXPECT_EQ(WithoutTheLine(r.err), "") << r.err;
    EXPECT_TRUE(r.err.ends_with(erase)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(cli, StreamProgress, ::testing::ValuesIn(kStreamProgressCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- --codepage -----------------------------------------------------------------------------

// The key text in the tool's own encoding (UTF-8 natively, the ANSI code page on Windows), or
// nothing when that encoding cannot hold it.
std::optional<std::string> ToolText(const std::u16string& text) {
    const std::string bytes = platform::Utf16ToAnsi(text);
    return platform::AnsiToUtf16(bytes) == text ? std::optional(bytes) : std::nullopt;
}

// Whether the library takes each of `bytes` as a unit with that low byte (a key file's bytes).
bool KeptAsLowBytes(const std::string& bytes) {
    const std::u16string wide = platform::AnsiToUtf16(bytes);
    return wide.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), wide.begin(), [](char b, char16_t u) {
               return (u & 0xFF) == static_cast<unsigned char>(b);
           });
}

// The key text under a code page, and the key bytes that a host with that ANSI code page makes
// of it: the low bytes of the UTF-16 units of the text's bytes in that code page. Only keys whose
// bytes a key file can give as they are: natively C6 A5, say, would be read as one character.
struct CodePageCase {
    const char* name;
    const char* codepage;
    std::u16string key;
    const char* key_bytes_hex;
    bool glibc_only;  // a one-way mapping of glibc's table, which Windows refuses without best fit
};
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const CodePageCase kCodePageCases[] = {
    // 1252: the euro sign is the byte 80, which is U+20AC.
    {.name = "Euro1252", .codepage = "1252", .key = u"\u20AC", .key_bytes_hex = "AC", .glibc_only = false},
    // 936: U+4E2D is the bytes D6 D0.
    {.name = "Zhong936", .codepage = "936", .key = u"\u4E2D", .key_bytes_hex = "2D", .glibc_only = false},
    // 936: U+00E9 is the bytes A8 A6.
    {.name = "EAcute936", .codepage = "936", .key = u"\u00E9", .key_bytes_hex = "E9", .glibc_only = false},
    // 932: the yen sign goes to the byte 5C, which is U+005C.
    {.name = "Yen932", .codepage = "932", .key = u"\u00A5", .key_bytes_hex = "5C", .glibc_only = true},
    // 932: U+301C goes to the bytes 81 60, which are U+FF5E.
    {.name = "WaveDash932", .codepage = "932", .key = u"\u301C", .key_bytes_hex = "5E", .glibc_only = true},
};
// clang-format on

class CodePage : public ::testing::TestWithParam<CodePageCase>, public ToolTest {};

TEST_P(CodePage, GivesTheKeyOfItsRawBytes) {
    const CodePageCase& c = GetParam();
#ifdef _WIN32
    if (c.glibc_only) GTEST_SKIP() << "a mapping of glibc's table only";
#endif
    const auto key = ToolText(c.key);
    const std::string raw = HexBytes(c.key_bytes_hex);
    if (!key || !KeptAsLowBytes(raw))
        GTEST_SKIP() << "ANSI code page " << platform::AnsiCodePage() << " cannot carry this key";
    WriteFile(Path("raw"), raw);

    const Outcome converted =
        Invoke({"encrypt-cfg", "--codepage", c.codepage, "--key", *key, "-q"}, {.in = "01234567"});
    const Outcome direct = Invoke({"encrypt-cfg", "--key-file", "@raw"}, {.in = "01234567"});
    ASSERT_EQ(converted.code, kExitSuccess) << converted.err;
    ASSERT_EQ(direct.code, kExitSuccess) << direct.err;
    EXPECT_EQ(test::ToHex(converted.out), test::ToHex(direct.out));
    EXPECT_EQ(converted.err, "");
}

INSTANTIATE_TEST_SUITE_P(cli, CodePage, ::testing::ValuesIn(kCodePageCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The block "01234567" (3031323334353637) of a file under the DES key that the code page makes
// of the key text, computed with `openssl enc -des-ecb -nopad -K <key>`. A key shorter than
// eight units is completed with "?" (3F).
struct CodePageVector {
    const char* name;
    const char* codepage;  // "" for none
    std::u16string key;
    const char* cipher_hex;
    bool glibc_only;
};
void PrintTo(const CodePageVector& v, std::ostream* os) { *os << v.name; }

// clang-format off
const CodePageVector kCodePageVectors[] = {
    // Key ACACACACACACACAC.
    {.name = "EightEuros1252", .codepage = "1252", .key = u"\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC",
     .cipher_hex = "7D681FF8126CC74F", .glibc_only = false},
    // Key 2D87C6A561626364.
    {.name = "ZhongWenMiYao936", .codepage = "936", .key = u"\u4E2D\u6587\u5BC6\u94A5abcd",
     .cipher_hex = "A3AC8A3CEFC62FCE", .glibc_only = false},
    // U+4E00 has the low byte 00: key 0000000000000000, which no key byte string of the
    // library's own could give (a zero byte ends it).
    {.name = "EightYi936", .codepage = "936", .key = u"\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00\u4E00",
     .cipher_hex = "A068DBEAB73D140B", .glibc_only = false},
    // Key 5C3F3F3F3F3F3F3F.
    {.name = "Yen932", .codepage = "932", .key = u"\u00A5", .cipher_hex = "78BAC1877C04229C", .glibc_only = true},
    // Without --codepage: U+00A5 itself, key A53F3F3F3F3F3F3F.
    {.name = "YenUnconverted", .codepage = "", .key = u"\u00A5", .cipher_hex = "56EDB83E13F97C3D",
     .glibc_only = false},
};
// clang-format on

class CodePageKnownAnswer : public ::testing::TestWithParam<CodePageVector>, public ToolTest {};

TEST_P(CodePageKnownAnswer, EnciphersAFileUnderTheHostsKey) {
    const CodePageVector& v = GetParam();
#ifdef _WIN32
    if (v.glibc_only) GTEST_SKIP() << "a mapping of glibc's table only";
#endif
    const auto key = ToolText(v.key);
    if (!key) GTEST_SKIP() << "ANSI code page " << platform::AnsiCodePage() << " cannot carry this key";
    WriteFile(Path("key"), *key);
    WriteFile(Path("a"), "01234567");
    std::vector<std::string> args{"encrypt", "@a", "@b", "--key-file", "@key"};
    if (*v.codepage) args.insert(args.end(), {"--codepage", v.codepage});
    const Outcome r = Invoke(args);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(test::ToHex(ReadFile(Path("b"))), v.cipher_hex);
}

INSTANTIATE_TEST_SUITE_P(cli, CodePageKnownAnswer, ::testing::ValuesIn(kCodePageVectors),
                         [](const auto& c) { return std::string(c.param.name); });

// Keys that no host with the code page could have handed over.
struct CodePageRefusal {
    const char* name;
    const char* codepage;
    std::string key_file;  // the key's bytes
    bool posix_only;
    const char* err_has;
};
void PrintTo(const CodePageRefusal& c, std::ostream* os) { *os << c.name; }

// clang-format off
const CodePageRefusal kCodePageRefusals[] = {
    // U+00D0 in UTF-8, and in code page 1252: code page 936 has no such character.
    {.name = "EthNotIn936", .codepage = "936", .key_file = "\xC3\x90", .posix_only = true,
     .err_has = "--codepage 936: the key holds a character that code page 936 does not have"},
    {.name = "EthNotIn936Windows", .codepage = "936", .key_file = "\xD0", .posix_only = false,
     .err_has = "--codepage 936: the key holds a character that code page 936 does not have"},
    // U+4E2D in UTF-8.
    {.name = "ZhongNotIn1252", .codepage = "1252", .key_file = "\xE4\xB8\xAD", .posix_only = true,
     .err_has = "--codepage 1252: the key holds a character that code page 1252 does not have"},
    {.name = "NotUtf8", .codepage = "1252", .key_file = "\xFF\xFE", .posix_only = true,
     .err_has = "--codepage 1252: the key is not valid UTF-8 text"},
};
// clang-format on

class CodePageRefuses : public ::testing::TestWithParam<CodePageRefusal>, public ToolTest {};

TEST_P(CodePageRefuses, AKeyTheHostCouldNotHaveWithUsageError) {
    const CodePageRefusal& c = GetParam();
#ifdef _WIN32
    const bool here = !c.posix_only && platform::AnsiCodePage() == 1252;
#else
    const bool here = c.posix_only;
#endif
    if (!here) GTEST_SKIP() << "a key for the other system";
    WriteFile(Path("key"), c.key_file);
    WriteFile(Path("a"), kRoundTripPlain);
    const Outcome r = Invoke({"encrypt", "@a", "--key-file", "@key", "--codepage", c.codepage});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.key_file), std::string::npos) << "the key is never shown: " << r.err;
    EXPECT_EQ(ReadFile(Path("a")), kRoundTripPlain);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "key"}));
}

INSTANTIATE_TEST_SUITE_P(cli, CodePageRefuses, ::testing::ValuesIn(kCodePageRefusals),
                         [](const auto& c) { return std::string(c.param.name); });

// A run for a code page of its own (VEXO_EXPECT_ACP) must have it, or every case above that needs
// it would only be skipped.
TEST(AnsiCodePage, IsTheOneTheRunAsksFor) {
    const char* expected = std::getenv("VEXO_EXPECT_ACP");
    if (!expected) GTEST_SKIP() << "no code page asked for";
    EXPECT_EQ(std::to_string(platform::AnsiCodePage()), expected);
}

// --- help and version -----------------------------------------------------------------------

// The help as one line: each run of spaces and line ends one space, so that what it says is
// found whatever width it was laid out for.
std::string Flat(const std::string& text) {
    std::string flat;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (!space)
            flat += c;
        else if (!flat.empty() && flat.back() != ' ')
            flat += ' ';
    }
    return flat;
}

struct HelpCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> out_has;
    std::vector<std::string> out_lacks = {};
};
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

// The sections that every verb shares, in the tool's help alone.
const std::vector<std::string> kShared = {"Key, from the first", "Keys with characters outside ASCII", "Exit codes:"};
const std::string kPointer =
    "The key (--key-file, --key, VEXOCRYPT_KEY, the prompt), --codepage and the exit codes: "
    "vexocrypt --help.";

// clang-format off
const HelpCase kHelpCases[] = {
    {"Tool", {"--help"},
     {"Usage: vexocrypt encrypt|decrypt [OPTIONS] SOURCE [DEST] ", "--in-place FILE...", "--out-dir DIR FILE...",
      "encrypt-cfg", "decrypt-cfg", "VEXOCRYPT_KEY", "--key-file", "VISIBLE TO OTHER LOCAL USERS", "vexocrypt(1)",
      "-h, --help", "Key, from the first of these", "not with --key-file", "a file of more than 4096 bytes is refused", "U+20AC: key byte AC",
      "U+4E2D: key byte 2D", "Exit codes:", "0 success", "1 the operation failed", "2 usage error",
      "3 decrypt-cfg, verify-cfg: the checksum does not match", "verify-cfg [--in FILE] [--format FORMAT]"}},
    {"Encrypt", {"encrypt", "--help"},
     {"Usage: vexocrypt encrypt [OPTIONS] SOURCE [DEST] ", "vexocrypt encrypt [OPTIONS] --in-place FILE... ",
      "vexocrypt encrypt [OPTIONS] --out-dir DIR FILE... ", "-h, --help", "-i, --in-place", "--out-dir DIR",
      "--delete-source", "-q, --quiet", "--key TEXT", "--codepage CP", "-j, --jobs N", "-n, --no-clobber",
      "-r, --recursive", "--files-from LIST", "-0, --null", "--to-terminal", "16 MiB",
      "A missing folder of DEST is made, one level only, and said so",
      "when standard output is not a terminal a warning says so, unless --in-place or --quiet", kPointer},
     kShared},
    {"Decrypt", {"decrypt", "--help"},
     {"Usage: vexocrypt decrypt [OPTIONS] SOURCE [DEST] ", "--out-dir DIR", "--files-from LIST", kPointer},
     {"--to-terminal", "Exit codes:", "Key, from the first"}},
    {"EncryptCfg", {"encrypt-cfg", "--help"},
     {"Usage: vexocrypt encrypt-cfg [OPTIONS] ", "--in", "--out", "--format", "raw,hex,base64", "--codepage CP",
      "-q, --quiet", "Errors only: no warning (about the key, or the bytes left unencrypted)", "--to-terminal",
      "The last 1-7 bytes of a string (all of one shorter than 8) are not encrypted",
      "At most 64 MiB of input are read: more is refused.", kPointer},
     kShared},
    {"DecryptCfg", {"decrypt-cfg", "--help"},
     {"--in", "--out", "--format", "either case", "-q, --quiet Errors only: no warning about the key",
      "a hint names the --format it needs", "--to-terminal", kPointer},
     kShared},
    {"VerifyCfg", {"verify-cfg", "--help"},
     {"Usage: vexocrypt verify-cfg [--in FILE] [--format FORMAT] [--quiet] ", "--in FILE", "raw,hex,base64",
      "-q, --quiet", "\"FILE: checksum intact\"", "gives exit code 0", "with exit code 3",
      "read whole, up to 64 MiB (more is refused)", "The exit codes: vexocrypt --help."},
     {"--key", "--to-terminal", "Exit codes:"}},
    {"Leftovers", {"leftovers", "--help"},
     {"Usage: vexocrypt leftovers [--delete] [DIR...] ", "--delete", "gives exit code 1",
      "The exit codes: vexocrypt --help."},
     {"--key", "-q, --quiet", "Exit codes:"}},
    {"Version", {"--version"}, {"vexocrypt " VEXO_EXPECTED_VERSION " "}},
};
// clang-format on

class HelpText : public ::testing::TestWithParam<HelpCase>, public ToolTest {};

TEST_P(HelpText, IsWrittenToStandardOutput) {
    const Outcome r = Invoke(GetParam().args);
    EXPECT_EQ(r.code, kExitSuccess);
    EXPECT_EQ(r.err, "");
    const std::string flat = Flat(r.out);
    for (const auto& part : GetParam().out_has) EXPECT_NE(flat.find(part), std::string::npos) << part << "\n" << r.out;
    for (const auto& part : GetParam().out_lacks)
        EXPECT_EQ(flat.find(part), std::string::npos) << part << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(cli, HelpText, ::testing::ValuesIn(kHelpCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Every help is laid out for the width it is read at: 80 columns in a pipe or a file, one less
// than a terminal's width on a terminal (a console wraps a line that fills its last column).
struct WidthCase {
    const char* name;
    bool terminal;
    unsigned columns;    // the terminal's
    std::size_t widest;  // the most a line may have
    bool uses_it;        // whether some line is wider than 80
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const WidthCase kWidthCases[] = {
    {"NotATerminal", false, 0, 80, false},
    {"NotATerminalThoughItWouldSayWide", false, 200, 80, false},
    {"TerminalThatDoesNotSay", true, 0, 80, false},
    {"NarrowTerminal", true, 50, 49, false},
    {"WideTerminal", true, 132, 131, true},
};
// clang-format on

const std::vector<std::string> kHelpCommands[] = {{"--help"},
                                                  {"encrypt", "--help"},
                                                  {"decrypt", "-h"},
                                                  {"encrypt-cfg", "--help"},
                                                  {"decrypt-cfg", "-h"},
                                                  {"verify-cfg", "--help"},
                                                  {"leftovers", "--help"}};

class HelpWidth : public ::testing::TestWithParam<WidthCase>, public ToolTest {};

TEST_P(HelpWidth, EveryLineOfEveryHelpFits) {
    const WidthCase& c = GetParam();
    for (const auto& args : kHelpCommands) {
        const Outcome r = Invoke(args, {.outTerminal = c.terminal, .outColumns = c.columns});
        ASSERT_EQ(r.code, kExitSuccess) << args[0];
        std::size_t widest = 0, lines = 0;
        for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
            EXPECT_LE(end - at, c.widest) << args[0] << ": [" << r.out.substr(at, end - at) << "]";
            widest = std::max(widest, end - at);
        }
        EXPECT_GT(lines, 15u) << args[0];
        EXPECT_EQ(widest > 80, c.uses_it) << args[0] << ": the widest line has " << widest;
        // Laid out, and not cut: the same words at every width.
        EXPECT_EQ(Flat(r.out), Flat(Invoke(args).out)) << args[0];
    }
}

INSTANTIATE_TEST_SUITE_P(cli, HelpWidth, ::testing::ValuesIn(kWidthCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Every kind of usage error, and the words of the tool's help that list it under exit code 2.
struct UsageKind {
    const char* name;
    std::vector<std::string> args;
    const char* listed;  // in the help's entry "2  usage error ..."
};
void PrintTo(const UsageKind& c, std::ostream* os) { *os << c.name; }

// clang-format off
const UsageKind kUsageKinds[] = {
    {"NoVerb", {}, "no verb"},
    {"UnknownVerb", {"frobnicate"}, "an unknown one"},
    {"UnknownOption", {"encrypt", "@a", "--frobnicate"}, "an unknown option"},
    {"OpensslIn", {"encrypt", "-in", "@a", "-out", "@b"}, "(-in and -out among them)"},
    {"OptionOfAnotherVerb", {"encrypt-cfg", "-j", "2"}, "one of another verb"},
    {"SourceMissing", {"encrypt"}, "SOURCE missing"},
    {"ExtraOperand", {"encrypt", "@a", "@b", "@c"}, "an extra operand"},
    {"EmptyOperand", {"encrypt", ""}, "an empty one"},
    {"OperandWhereNone", {"encrypt-cfg", "x"}, "an operand where none is taken"},
    {"OutDirFileWithoutName", {"encrypt", "--out-dir", "@", "@|"}, "a FILE without a file name for --out-dir"},
    {"OptionTwice", {"encrypt-cfg", "--in", "@a", "--in", "@a"}, "an option given twice"},
    {"ValueMissing", {"encrypt-cfg", "--in"}, "or without its value"},
    {"ValueOfAFlag", {"encrypt", "--quiet=1", "@a"}, "a value given to a flag"},
    {"BadFormat", {"encrypt-cfg", "--format", "octal"}, "a bad --format"},
    {"BadCodePage", {"encrypt", "@a", "--codepage", "x"}, "--codepage"},
    {"BadJobs", {"encrypt", "@a", "-j", "0"}, "or --jobs"},
    {"InPlaceAndOutDir", {"encrypt", "-i", "--out-dir", "@", "@a"}, "--in-place with --out-dir"},
    {"DashInPlace", {"encrypt", "-i", "-"}, "- with --in-place, --out-dir or --delete-source"},
    {"NoClobberInPlace", {"encrypt", "-n", "@a"}, "--no-clobber in place"},
    {"RecursiveAlone", {"encrypt", "-r", "@a"}, "--recursive or --files-from without --in-place or --out-dir"},
    {"FilesFromAlone", {"encrypt", "--files-from", "@a"}, "--recursive or --files-from without --in-place or --out-dir"},
    {"NullAlone", {"encrypt", "-0", "-i", "@a"}, "--null without --files-from"},
    {"KeyFileAndKey", {"encrypt", "@a", "--key-file", "@a", "--key", "k"}, "--key-file with --key"},
    {"NoKey", {"encrypt-cfg"}, "no key"},
    // U+00D0 (kCodePageRefusals): in the tool's encoding, UTF-8 or code page 1252.
#ifdef _WIN32
    {"KeyOutsideTheCodePage", {"encrypt-cfg", "--codepage", "936", "--key", "\xD0"},
     "a key that the code page cannot hold"},
#else
    {"KeyOutsideTheCodePage", {"encrypt-cfg", "--codepage", "936", "--key", "\xC3\x90"},
     "a key that the code page cannot hold"},
#endif
    {"KeyToVerify", {"verify-cfg", "--key", "k"}, "a key option given to verify-cfg"},
};
// clang-format on

class UsageList : public ::testing::TestWithParam<UsageKind>, public ToolTest {};

TEST_P(UsageList, IsAUsageErrorThatTheHelpLists) {
    const UsageKind& c = GetParam();
    WriteFile(Path("a"), kRoundTripPlain);
    const Outcome r = Invoke(c.args, {.in = "abc"});  // no key, and no terminal to ask on
    EXPECT_EQ(r.code, kExitUsage) << r.err;
    const std::string help = Flat(Invoke({"--help"}).out);
    const std::size_t entry = help.find(" 2 usage error"), next = help.find(" 3 decrypt-cfg");
    ASSERT_NE(entry, std::string::npos) << help;
    EXPECT_NE(help.substr(entry, next - entry).find(c.listed), std::string::npos) << c.listed;
    EXPECT_EQ(ReadFile(Path("a")), kRoundTripPlain);
}

INSTANTIATE_TEST_SUITE_P(cli, UsageList, ::testing::ValuesIn(kUsageKinds),
                         [](const auto& c) { return std::string(c.param.name); });

// --- streams: "-" for standard input and output ---------------------------------------------

// Every length around a block and a few more, each fed in pieces of every size, on one thread,
// on four and on the default (every usable processor): the stream forms give the file form's
// bytes, which are the known ones (reliability/known_files.h: ECB blocks of the published
// vectors under the key 0101010101010101, then the tail unchanged).
constexpr std::size_t kStreamLengths[] = {0, 1, 7, 8, 9, 4097, 65543, 300001, (1u << 20) + 3};
constexpr std::size_t kStreamPieces[] = {0, 1, 7, 8, 4096, 65543};  // 0: all at once
constexpr const char* kStreamJobs[] = {"", "1", "4"};               // -j; "": the default

using StreamCase = std::tuple<std::size_t, std::size_t, const char*>;

// `args` with -j `jobs` after the verb, unless `jobs` is empty.
std::vector<std::string> WithJobs(std::vector<std::string> args, const std::string& jobs) {
    if (!jobs.empty()) args.insert(args.begin() + 1, {"-j", jobs});
    return args;
}

class StreamRoundTrip : public ::testing::TestWithParam<StreamCase>, public ToolTest {};

TEST_P(StreamRoundTrip, GivesTheFileFormsBytesWhateverThePieces) {
    const auto [length, piece, jobs] = GetParam();
    const test::KnownFile known = test::MakeKnownFile(length);
    WriteFile(Path("plain"), known.plain);
    const Surroundings keyed{.env = {{kKeyVariable, test::kKnownKey}}};
    Outcome r = Invoke({"encrypt", "@plain", "@cipher"}, keyed);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    const std::string byFile = ReadFile(Path("cipher"));
    ASSERT_TRUE(byFile == known.cipher) << "the file form differs from the known answer";

    Surroundings piped = keyed;
    piped.piece = piece;
    piped.in = known.plain;
    r = Invoke(WithJobs({"encrypt", "-"}, jobs), piped);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == byFile) << "encrypt -: " << r.out.size() << " bytes";
    r = Invoke(WithJobs({"encrypt", "-", "@piped"}, jobs), piped);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ReadFile(Path("piped")) == byFile) << "encrypt - DEST";

    piped.in = byFile;
    r = Invoke(WithJobs({"decrypt", "-", "-"}, jobs), piped);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_TRUE(r.out == known.plain) << "decrypt - -: " << r.out.size() << " bytes";
    r = Invoke(WithJobs({"decrypt", "@cipher", "-"}, jobs), keyed);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_TRUE(r.out == known.plain) << "decrypt SOURCE -";
    EXPECT_EQ(Names(), (std::vector<std::string>{"cipher", "piped", "plain"}));  // no file "-", nothing left
}

std::string StreamCaseName(const ::testing::TestParamInfo<StreamCase>& info) {
    const auto [length, piece, jobs] = info.param;
    return "Length" + std::to_string(length) +
           (piece == 0 ? std::string("AtOnce") : "InPiecesOf" + std::to_string(piece)) +
           (*jobs ? std::string("Jobs") + jobs : "");
}

INSTANTIATE_TEST_SUITE_P(cli, StreamRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kStreamLengths), ::testing::ValuesIn(kStreamPieces),
                                            ::testing::ValuesIn(kStreamJobs)),
                         StreamCaseName);

// Many workers on pieces of an odd size: each turns the pieces it takes, in whatever order they
// end, and the writer still puts them out in the order they came, each time.
TEST(StreamThreads, ManyWorkersKeepTheOrder) {
    ToolTest t;
    const test::KnownFile known = test::MakeKnownFile((8u << 20) + 5);
    const Surroundings piped{.in = known.plain, .env = {{kKeyVariable, test::kKnownKey}}, .piece = 65543};
    for (int run = 0; run < 3; ++run) {
        const Outcome r = t.Invoke({"encrypt", "-j", "16", "-"}, piped);
        ASSERT_EQ(r.code, kExitSuccess) << r.err;
        ASSERT_TRUE(r.out == known.cipher)
            << "run " << run << ": " << r.out.size() << " bytes, the first of " << known.cipher.size()
            << " that differs at "
            << std::distance(r.out.begin(),
                             std::mismatch(r.out.begin(), r.out.end(), known.cipher.begin(), known.cipher.end()).first);
    }
}

// Standard input that is a regular file, from where its position stands (a shell's
// "(head -c 13 >/dev/null; vexocrypt encrypt - DEST) < FILE" starts at byte 13): the bytes
// before it are not the stream's, and the rest gives the file form's bytes, the known ones,
// into a file DEST (the file job) and to standard output, on one thread and on several.
struct RegularInputCase {
    const char* name = "";
    std::size_t length = 0;  // of the known file after the position
    std::size_t at = 0;      // the position: the bytes before it are others
    std::vector<std::string> args = {};
};
void PrintTo(const RegularInputCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const RegularInputCase kRegularInputCases[] = {
    {.name = "AtTheStartIntoAFile", .length = (1u << 20) + 3, .args = {"encrypt", "-", "@out"}},
    {.name = "AtTheStartIntoAFileOnOneThread", .length = (1u << 20) + 3, .args = {"encrypt", "-j", "1", "-", "@out"}},
    {.name = "LaterIntoAFile", .length = (1u << 20) + 3, .at = 13, .args = {"encrypt", "-", "@out"}},
    {.name = "LaterIntoAFileOnFourThreads", .length = (1u << 20) + 3, .at = 13,
     .args = {"encrypt", "-j", "4", "-", "@out"}},
    {.name = "LaterToStandardOutput", .length = (1u << 20) + 3, .at = 13, .args = {"encrypt", "-", "-"}},
    {.name = "LaterToStandardOutputOnOneThread", .length = 300001, .at = 8, .args = {"encrypt", "-j", "1", "-"}},
    {.name = "ShortLaterIntoAFile", .length = 7, .at = 2, .args = {"encrypt", "-", "@out"}},
    {.name = "ShortLaterToStandardOutput", .length = 9, .at = 1, .args = {"encrypt", "-"}},
    {.name = "AtTheEndIntoAFile", .length = 0, .at = 100, .args = {"encrypt", "-", "@out"}},
    {.name = "AtTheEndToStandardOutput", .length = 0, .at = 100, .args = {"encrypt", "-"}},
};
// clang-format on

class RegularInput : public ::testing::TestWithParam<RegularInputCase>, public ToolTest {};

TEST_P(RegularInput, IsReadFromItsPositionOn) {
    const RegularInputCase& c = GetParam();
    const test::KnownFile known = test::MakeKnownFile(c.length);
    WriteFile(Path("in"), std::string(c.at, '\xA5') + known.plain);
    const bool toFile = c.args.back() == "@out";
    const Outcome r =
        Invoke(c.args, {.in = "not this", .env = {{kKeyVariable, test::kKnownKey}}, .inFile = "in", .inAt = c.at});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string result = toFile ? ReadFile(Path("out")) : r.out;
    EXPECT_TRUE(result == known.cipher) << result.size() << " bytes";
    if (toFile) {
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Names(), toFile ? (std::vector<std::string>{"in", "out"}) : std::vector<std::string>{"in"});
}

INSTANTIATE_TEST_SUITE_P(cli, RegularInput, ::testing::ValuesIn(kRegularInputCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Each form of "-" on the known answer: "01234567" under the key "k" is 360D7ABC9D34618F (DES-ECB),
// and a tail stays as it is. The folder holds `a` (plain), `c` (its cipher) and a file named "-"
// (the cipher too), which only a path reaches ("@|-" is DIR/-, as ./- would be).
const std::string kDashPlain = "01234567xyz";
const std::string kDashCipher = HexBytes("360D7ABC9D34618F") + "xyz";

struct DashCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::string in = {};
    std::string out = {};
    std::map<std::string, std::string> changed = {};  // the folder's files that differ afterwards
    std::string err = {};                             // all of stderr, "@name" expanded
};
void PrintTo(const DashCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const DashCase kDashCases[] = {
    {.name = "FilterAlone", .args = {"encrypt", "-"}, .in = kDashPlain, .out = kDashCipher},
    {.name = "FilterBoth", .args = {"encrypt", "-", "-"}, .in = kDashPlain, .out = kDashCipher},
    {.name = "FilterAfterTheEndOfOptions", .args = {"encrypt", "--", "-", "-"}, .in = kDashPlain, .out = kDashCipher},
    {.name = "StandardInputToAFile", .args = {"encrypt", "-", "@b"}, .in = kDashPlain,
     .changed = {{"b", kDashCipher}}},
    {.name = "StandardInputOverAFile", .args = {"decrypt", "-", "@a"}, .in = kDashCipher,
     .changed = {{"a", kDashPlain}}},
    {.name = "AFileToStandardOutput", .args = {"encrypt", "@a", "-"}, .out = kDashCipher},
    {.name = "DecryptFilter", .args = {"decrypt", "-"}, .in = kDashCipher, .out = kDashPlain},
    {.name = "DecryptAFileToStandardOutput", .args = {"decrypt", "@c", "-"}, .out = kDashPlain},
    {.name = "FileNamedDashAsSource", .args = {"decrypt", "@|-", "-"}, .out = kDashPlain},
    {.name = "FileNamedDashInPlace", .args = {"decrypt", "@|-"}, .changed = {{"-", kDashPlain}},
     .err = "vexocrypt: warning: @|- replaced in place; nothing is written to standard output (use '@|- -')\n"},
    {.name = "FileNamedDashAsDest", .args = {"decrypt", "@c", "@|-"}, .changed = {{"-", kDashPlain}}},
    {.name = "CfgInAndOutDash", .args = {"encrypt-cfg", "--in", "-", "--out", "-"}, .in = "abc",
     .out = "900150983CD24FB0D6963F7D28E17F72abc", .err = kAbcLeftAsItIs},
    {.name = "CfgDecryptOutDash", .args = {"decrypt-cfg", "--out", "-"}, .in = "900150983CD24FB0D6963F7D28E17F72abc",
     .out = "abc"},
};
// clang-format on

class DashOperand : public ::testing::TestWithParam<DashCase>, public ToolTest {};

TEST_P(DashOperand, IsAStandardStream) {
    const DashCase& c = GetParam();
    std::map<std::string, std::string> files = {{"-", kDashCipher}, {"a", kDashPlain}, {"c", kDashCipher}};
    for (const auto& [name, content] : files) WriteFile(Path(name), content);
    const Outcome r = Invoke(c.args, {.in = c.in, .env = {{kKeyVariable, "k"}}, .piece = 3});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.err, Expand(c.err));
    EXPECT_EQ(test::ToHex(r.out), test::ToHex(c.out));
    for (const auto& [name, content] : c.changed) files[name] = content;
    std::map<std::string, std::string> after;
    for (const auto& name : Names()) after[name] = test::ToHex(ReadFile(Path(name)));
    for (auto& [name, content] : files) content = test::ToHex(content);
    EXPECT_EQ(after, files);
}

INSTANTIATE_TEST_SUITE_P(cli, DashOperand, ::testing::ValuesIn(kDashCases),
                         [](const auto& c) { return std::string(c.param.name); });

const std::string kDecryptHint = "Run 'vexocrypt decrypt --help' for usage.\n";
const std::string kDashInPlace =
    "vexocrypt: --in-place: '-' is standard input, which cannot be replaced (a file named - is ./-)\n" + kEncryptHint;
const std::string kDashDeleted =
    "vexocrypt: --delete-source: not with '-', standard input or output (a file named - is ./-)\n" + kEncryptHint;

// clang-format off
const UsageCase kDashUsageCases[] = {
    {"DashInPlace", {"encrypt", "--in-place", "-"}, kDashInPlace},
    {"DashAmongFilesInPlace", {"encrypt", "-i", "@a", "-"}, kDashInPlace},
    {"DashOutDir", {"decrypt", "--out-dir", "@", "-"},
     "vexocrypt: --out-dir: '-' is standard input, which has no file name (a file named - is ./-)\n" + kDecryptHint},
    {"DashTwice", {"decrypt", "--out-dir", "@", "-", "-"},
     "vexocrypt: '-' (standard input) is given more than once\n" + kDecryptHint},
    {"DashSourceDeletingIt", {"encrypt", "-", "@b", "--delete-source"}, kDashDeleted},
    {"DashDestDeletingTheSource", {"encrypt", "@a", "-", "--delete-source"}, kDashDeleted},
    {"DashAndAThirdOperand", {"encrypt", "-", "-", "@b"},
     "vexocrypt: extra operand '@b': for several files use --in-place or --out-dir DIR\n" + kEncryptHint},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(dash, UsageRefusal, ::testing::ValuesIn(kDashUsageCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Encrypted bytes are refused on a terminal before the key is asked for or anything read; the
// other forms write there as before. The key is typed at the prompt (twice to encrypt).
struct TerminalCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::string in = {};
    int code = kExitSuccess;
    std::string out = {};
    std::string err = {};       // all of stderr
    bool refused_late = false;  // refused once the result is known, after the key was asked for
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

const std::string kNotOnTerminal =
    "vexocrypt: encrypt: standard output is a terminal: encrypted bytes are not written there; ";
const std::string kCfgNotOnTerminal =
    "vexocrypt: encrypt-cfg: standard output is a terminal: encrypted bytes are not written there; use --format "
    "hex, or redirect it (> FILE)\n";

// clang-format off
const TerminalCase kTerminalCases[] = {
    {.name = "EncryptFilter", .args = {"encrypt", "-"}, .in = kDashPlain, .code = kExitFailure,
     .err = kNotOnTerminal + "redirect it (> FILE) or name a DEST\n"},
    {.name = "EncryptAFile", .args = {"encrypt", "@a", "-"}, .code = kExitFailure,
     .err = kNotOnTerminal + "redirect it (> FILE) or name a DEST\n"},
    {.name = "EncryptCfgRaw", .args = {"encrypt-cfg"}, .in = "abc", .code = kExitFailure, .err = kCfgNotOnTerminal},
    {.name = "EncryptCfgOutDash", .args = {"encrypt-cfg", "--out", "-"}, .in = "abc", .code = kExitFailure,
     .err = kCfgNotOnTerminal},
    {.name = "EncryptCfgHex", .args = {"encrypt-cfg", "--format", "hex"}, .in = "abc",
     .out = "3930303135303938334344323446423044363936334637443238453137463732616263\n",
     .err = kAbcLeftAsItIs},
    {.name = "EncryptIntoAFile", .args = {"encrypt", "-", "@b"}, .in = kDashPlain},
    {.name = "DecryptFilter", .args = {"decrypt", "-"}, .in = kDashCipher, .out = kDashPlain},
    {.name = "DecryptCfg", .args = {"decrypt-cfg"}, .in = "900150983CD24FB0D6963F7D28E17F72abc", .out = "abc"},
    // --to-terminal asks for the bytes all the same.
    {.name = "EncryptFilterForced", .args = {"encrypt", "-", "--to-terminal"}, .in = kDashPlain, .out = kDashCipher},
    {.name = "EncryptAFileForced", .args = {"encrypt", "--to-terminal", "@a", "-"}, .out = kDashCipher},
    {.name = "EncryptCfgRawForced", .args = {"encrypt-cfg", "--to-terminal"}, .in = "abc",
     .out = "900150983CD24FB0D6963F7D28E17F72abc", .err = kAbcLeftAsItIs},
    // A string made under another key: "01234567" under "typedkey" is CDDD5B83091101AE under "k"
    // (OpenSSL's des-ecb, decrypting), whose 09, 11 and 01 a terminal would take as commands.
    {.name = "DecryptCfgUnderAWrongKey", .args = {"decrypt-cfg"}, .in = kEncryptedUnder.at("typedkey"),
     .code = kExitFailure,
     .err = "vexocrypt: decrypt-cfg: standard output is a terminal: the decrypted string holds control characters "
            "(as a wrong key gives), which are not written there; redirect it (> FILE)\n",
     .refused_late = true},
    {.name = "DecryptCfgUnderAWrongKeyForced", .args = {"decrypt-cfg", "--to-terminal"},
     .in = kEncryptedUnder.at("typedkey"), .out = HexBytes("CDDD5B83091101AE")},
    // Tabs and line ends are text: "\t\r\n" after its MD5 (md5sum), in hex.
    {.name = "DecryptCfgTextWithLineEnds", .args = {"decrypt-cfg", "--format", "hex"},
     .in = "3438433136343233383142433433413645433234413736453230344344413645090D0A\n", .out = "\t\r\n"},
    // In place on a terminal nobody expects the result on standard output.
    {.name = "InPlaceSaysNothing", .args = {"encrypt", "@a"}},
};
// clang-format on

class TerminalOutput : public ::testing::TestWithParam<TerminalCase>, public ToolTest {};

TEST_P(TerminalOutput, NeverGetsEncryptedBytes) {
    const TerminalCase& c = GetParam();
    WriteFile(Path("a"), kDashPlain);
    const Outcome r = Invoke(c.args, {.in = c.in, .typed = std::vector<std::string>{"k", "k"}, .outTerminal = true});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(test::ToHex(r.out), test::ToHex(c.out));
    if (c.code != kExitSuccess) {
        if (!c.refused_late) {
            EXPECT_EQ(r.prompts, std::vector<std::string>{}) << "asked for a key";
        }
        EXPECT_EQ(Names(), std::vector<std::string>{"a"});
    }
}

INSTANTIATE_TEST_SUITE_P(cli, TerminalOutput, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& c) { return std::string(c.param.name); });

// A stream that fails midway: into a file DEST, DEST keeps its older bytes and no new file is
// left; to standard output, what came before the failure is out (whole blocks of the known
// answer) and the line names the stream and the cause. 100000 bytes in pieces of 4096.
struct BrokenCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::optional<std::size_t> inBreaksAfter = {};
    std::optional<std::size_t> outFullAfter = {};
    std::size_t out = 0;   // the bytes of the known cipher on stdout
    std::string err = {};  // all of stderr, "@name" expanded
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

const std::string kEio = std::generic_category().message(EIO);
const std::string kEnospc = std::generic_category().message(ENOSPC);

// clang-format off
const BrokenCase kBrokenCases[] = {
    {.name = "InputBreaksIntoAFile", .args = {"encrypt", "-", "@b"}, .inBreaksAfter = 20000,
     .err = "vexocrypt: standard input: cannot be read: " + kEio + "\n"},
    {.name = "InputBreaksToStandardOutput", .args = {"encrypt", "-", "-"}, .inBreaksAfter = 20000, .out = 20000,
     .err = "vexocrypt: standard input: cannot be read: " + kEio + "\n"},
    {.name = "StandardOutputFull", .args = {"encrypt", "-"}, .outFullAfter = 5000, .out = 5000,
     .err = "vexocrypt: standard output: " + kEnospc + "\n"},
    {.name = "StandardOutputFullFromAFile", .args = {"encrypt", "@a", "-"}, .outFullAfter = 0,
     .err = "vexocrypt: standard output: " + kEnospc + "\n"},
    // The same on four threads: the pieces before the failure are out, in their order.
    {.name = "InputBreaksIntoAFileOnFourThreads", .args = {"encrypt", "-j", "4", "-", "@b"}, .inBreaksAfter = 20000,
     .err = "vexocrypt: standard input: cannot be read: " + kEio + "\n"},
    {.name = "InputBreaksToStandardOutputOnFourThreads", .args = {"encrypt", "-j", "4", "-", "-"},
     .inBreaksAfter = 20000, .out = 20000, .err = "vexocrypt: standard input: cannot be read: " + kEio + "\n"},
    {.name = "StandardOutputFullOnFourThreads", .args = {"encrypt", "-j", "4", "-"}, .outFullAfter = 5000,
     .out = 5000, .err = "vexocrypt: standard output: " + kEnospc + "\n"},
    {.name = "StandardOutputFullFromAFileOnFourThreads", .args = {"encrypt", "-j", "4", "@a", "-"},
     .outFullAfter = 50000, .out = 50000, .err = "vexocrypt: standard output: " + kEnospc + "\n"},
};
// clang-format on

class BrokenStream : public ::testing::TestWithParam<BrokenCase>, public ToolTest {};

TEST_P(BrokenStream, FailsNamingItAndLeavesAFileDestAsItWas) {
    const BrokenCase& c = GetParam();
    const test::KnownFile known = test::MakeKnownFile(100000);
    WriteFile(Path("a"), known.plain);
    WriteFile(Path("b"), "older bytes");
    const Outcome r = Invoke(c.args, {.in = known.plain,
                                      .env = {{kKeyVariable, test::kKnownKey}},
                                      .piece = 4096,
                                      .inBreaksAfter = c.inBreaksAfter,
                                      .outFullAfter = c.outFullAfter});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, Expand(c.err));
    EXPECT_TRUE(r.out == known.cipher.substr(0, c.out)) << r.out.size() << " bytes out";
    EXPECT_EQ(ReadFile(Path("b")), "older bytes");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
}

// A read-only DEST is refused as the file forms refuse it, before anything is read.
TEST(StreamIntoAFile, ReadOnlyIsRefused) {
    ToolTest t;
    WriteFile(t.Path("b"), "older bytes");
    std::filesystem::permissions(t.Path("b"), std::filesystem::perms::owner_read);
    const Outcome r = t.Invoke({"encrypt", "-", "@b"}, {.in = kDashPlain, .env = {{kKeyVariable, "k"}}});
    std::filesystem::permissions(t.Path("b"), std::filesystem::perms::owner_all);
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, t.Expand("vexocrypt: @b: Read-only file: it cannot be replaced\n"));
    EXPECT_EQ(ReadFile(t.Path("b")), "older bytes");
    EXPECT_EQ(t.Names(), std::vector<std::string>{"b"});
}

// -n from standard input: an existing DEST is kept and nothing is read; a new one is written.
TEST(StreamIntoAFile, NoClobberKeepsAnExistingDest) {
    ToolTest t;
    WriteFile(t.Path("b"), "older bytes");
    const Outcome kept = t.Invoke({"encrypt", "-n", "-", "@b"}, {.in = kDashPlain, .env = {{kKeyVariable, "k"}}});
    EXPECT_EQ(kept.code, kExitFailure);
    EXPECT_EQ(kept.err, t.Expand("vexocrypt: @b: exists; kept (--no-clobber)\n"));
    EXPECT_EQ(ReadFile(t.Path("b")), "older bytes");
    const Outcome made =
        t.Invoke({"encrypt", "--no-clobber", "-", "@c"}, {.in = kDashPlain, .env = {{kKeyVariable, "k"}}});
    ASSERT_EQ(made.code, kExitSuccess) << made.err;
    EXPECT_EQ(test::ToHex(ReadFile(t.Path("c"))), test::ToHex(kDashCipher));
    EXPECT_EQ(t.Names(), (std::vector<std::string>{"b", "c"}));
}

// Into a file DEST a regular file on standard input has the refusals of the file forms, and
// their words (the file job's own: a pipe's stream says "cannot write the destination" of a
// folder).
TEST(RegularInputIntoAFile, HasTheFileFormsRefusals) {
    ToolTest t;
    WriteFile(t.Path("in"), kDashPlain);
    WriteFile(t.Path("b"), "older bytes");
    const Surroundings s{.env = {{kKeyVariable, "k"}}, .inFile = "in"};
    Outcome r = t.Invoke({"encrypt", "-n", "-", "@b"}, s);
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, t.Expand("vexocrypt: @b: exists; kept (--no-clobber)\n"));
    std::filesystem::permissions(t.Path("b"), std::filesystem::perms::owner_read);
    r = t.Invoke({"encrypt", "-", "@b"}, s);
    std::filesystem::permissions(t.Path("b"), std::filesystem::perms::owner_all);
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, t.Expand("vexocrypt: @b: Read-only file: it cannot be replaced\n"));
    EXPECT_EQ(ReadFile(t.Path("b")), "older bytes");
    std::filesystem::create_directory(t.Path("d"));
    r = t.Invoke({"encrypt", "-", "@d"}, s);
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, t.Expand("vexocrypt: @d: Is a directory (use --out-dir to write into it)\n"));
    EXPECT_EQ(t.Names(), (std::vector<std::string>{"b", "d", "in"}));
}

INSTANTIATE_TEST_SUITE_P(cli, BrokenStream, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The help of the streams, in the verbs' help.
// clang-format off
const HelpCase kStreamHelpCases[] = {
    {"EncryptStreams", {"encrypt", "--help"},
     {"SOURCE [DEST] (- for standard input or output)", "Standard input and output (-):",
      "SOURCE - alone means - -, a filter", "A file named - is ./-.",
      "Encrypted bytes are refused on a terminal", "Not with --in-place, --out-dir or --delete-source"}},
    {"CfgStreams", {"encrypt-cfg", "--help"},
     {"--in - and --out - are standard input and output", "use --format hex, or give --to-terminal"}},
    {"ToolStreams", {"--help"}, {"- with --in-place, --out-dir or --delete-source", "bytes refused on a terminal"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(streams, HelpText, ::testing::ValuesIn(kStreamHelpCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- --recursive: the files of a folder's tree ---------------------------------------------------

// A small tree under the test's folder, every file holding kRoundTripPlain:
//
//   tree/a, tree/sub/b, tree/sub/deeper/c, tree/empty/
//
// What the walk passes by is said before the files' report, which is that of the files given
// one by one.
struct TreeCase {
    const char* name = "";
    std::vector<std::string> args = {};                           // "@name" expanded, "|" the separator
    std::vector<std::string> dirs = {};                           // more folders, made after the tree
    std::vector<std::string> files = {};                          // more files, kRoundTripPlain
    std::vector<std::pair<std::string, std::string>> links = {};  // symbolic links: {target, name}
    std::vector<std::string> fifos = {};
    int code = kExitSuccess;
    std::vector<std::string> err = {};   // every line of stderr, in order
    std::vector<std::string> tree = {};  // everything in the folder afterwards (TreeOf)
};
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

// Everything under `root`, links not followed, by path relative to it ("/"-separated) and in
// order: "NAME/" a folder, "NAME -> TARGET" a symbolic link, "NAME|" a FIFO, and a file as
// "NAME=plain", "NAME=cipher" (kRoundTripPlain, kRoundTripCipher) or "NAME=other".
std::vector<std::string> TreeOf(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).generic_string();
        const fs::file_status status = e.symlink_status();
        if (fs::is_symlink(status)) {
            tree.push_back(name + " -> " + fs::read_symlink(e.path()).generic_string());
        } else if (fs::is_directory(status)) {
            tree.push_back(name + "/");
        } else if (fs::is_fifo(status)) {
            tree.push_back(name + "|");
        } else {
            const std::string bytes = ReadFile(e.path().string());
            tree.push_back(name + (bytes == kRoundTripPlain    ? "=plain"
                                   : bytes == kRoundTripCipher ? "=cipher"
                                                               : "=other"));
        }
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

const std::vector<std::string> kTreeLines = {"@tree|a: encrypted", "@tree|sub|b: encrypted",
                                             "@tree|sub|deeper|c: encrypted"};
const std::vector<std::string> kPlainTree = {"tree/",
                                             "tree/a=plain",
                                             "tree/empty/",
                                             "tree/sub/",
                                             "tree/sub/b=plain",
                                             "tree/sub/deeper/",
                                             "tree/sub/deeper/c=plain"};
const std::vector<std::string> kCipherTree = {"tree/",
                                              "tree/a=cipher",
                                              "tree/empty/",
                                              "tree/sub/",
                                              "tree/sub/b=cipher",
                                              "tree/sub/deeper/",
                                              "tree/sub/deeper/c=cipher"};
// kPlainTree with `more` among it.
std::vector<std::string> With(std::vector<std::string> tree, const std::vector<std::string>& more) {
    tree.insert(tree.end(), more.begin(), more.end());
    std::sort(tree.begin(), tree.end());
    return tree;
}
const std::vector<std::string> kMirrored = {"out/",
                                            "out/tree/",
                                            "out/tree/a=cipher",
                                            "out/tree/empty/",
                                            "out/tree/sub/",
                                            "out/tree/sub/b=cipher",
                                            "out/tree/sub/deeper/",
                                            "out/tree/sub/deeper/c=cipher"};

// clang-format off
const TreeCase kTreeCases[] = {
    {.name = "InPlace", .args = {"encrypt", "-r", "-i", "@tree"}, .err = kTreeLines, .tree = kCipherTree},
    {.name = "OutDirMirrorsTheTree", .args = {"encrypt", "--recursive", "--out-dir", "@out", "@tree"}, .dirs = {"out"},
     .err = {"@tree|a -> @out|tree|a: encrypted", "@tree|sub|b -> @out|tree|sub|b: encrypted",
             "@tree|sub|deeper|c -> @out|tree|sub|deeper|c: encrypted"},
     .tree = With(kPlainTree, kMirrored)},
    // As cp -r takes "tree/": the folder "tree".
    {.name = "OutDirOperandEndsInASeparator", .args = {"encrypt", "-r", "-q", "--out-dir", "@out", "@tree|"},
     .dirs = {"out"}, .tree = With(kPlainTree, kMirrored)},
    // DIR inside the tree: not walked, or its results would be encrypted again.
    {.name = "OutDirInsideTheTree", .args = {"encrypt", "-r", "--out-dir", "@tree|out", "@tree"}, .dirs = {"tree|out"},
     .err = {"@tree|out: skipped (the --out-dir folder)", "@tree|a -> @tree|out|tree|a: encrypted",
             "@tree|sub|b -> @tree|out|tree|sub|b: encrypted",
             "@tree|sub|deeper|c -> @tree|out|tree|sub|deeper|c: encrypted"},
     .tree = With(kPlainTree, {"tree/out/", "tree/out/tree/", "tree/out/tree/a=cipher", "tree/out/tree/empty/",
                               "tree/out/tree/sub/", "tree/out/tree/sub/b=cipher", "tree/out/tree/sub/deeper/",
                               "tree/out/tree/sub/deeper/c=cipher"})},
    // A folder named again inside a tree walked already: its files are done once.
    {.name = "FolderWalkedOnce", .args = {"encrypt", "-r", "-i", "@tree", "@tree|sub"},
     .err = {"@tree|sub: skipped (a folder walked already)", "@tree|a: encrypted", "@tree|sub|b: encrypted",
             "@tree|sub|deeper|c: encrypted"},
     .tree = kCipherTree},
    // A file among the operands is taken as it is, beside the trees.
    {.name = "FileAndFolderOperands", .args = {"encrypt", "-r", "-q", "-i", "@tree|sub", "@tree|a"},
     .tree = kCipherTree},
    // Without -r a folder is refused as before.
    {.name = "FolderWithoutRecursive", .args = {"encrypt", "-i", "@tree"}, .code = kExitFailure,
     .err = {"vexocrypt: @tree: Is a directory (use -r)"}, .tree = kPlainTree},
#ifndef _WIN32
    // A folder link to its parent: the loop ends at once, the link is said and not followed.
    {.name = "LinkLoopEnds", .args = {"encrypt", "-r", "-i", "@tree"}, .links = {{"..", "tree|sub|up"}},
     .err = {"@tree|sub|up: skipped (a symbolic link, not followed)", "@tree|a: encrypted", "@tree|sub|b: encrypted",
             "@tree|sub|deeper|c: encrypted"},
     .tree = With(kCipherTree, {"tree/sub/up -> .."})},
    // A link to a file in the tree is not followed either: the file is done once, as itself.
    {.name = "FileLinkSkipped", .args = {"encrypt", "-r", "-i", "@tree"}, .links = {{"a", "tree|alink"}},
     .err = {"@tree|alink: skipped (a symbolic link, not followed)", "@tree|a: encrypted", "@tree|sub|b: encrypted",
             "@tree|sub|deeper|c: encrypted"},
     .tree = With(kCipherTree, {"tree/alink -> a"})},
    {.name = "QuietSaysNothingOfLinks", .args = {"encrypt", "-r", "-q", "-i", "@tree"},
     .links = {{"..", "tree|sub|up"}}, .tree = With(kCipherTree, {"tree/sub/up -> .."})},
    // A link named on the command line is followed, as without -r.
    {.name = "OperandLinkFollowed", .args = {"encrypt", "-r", "-i", "@tlink"}, .links = {{"tree", "tlink"}},
     .err = {"@tlink|a: encrypted", "@tlink|sub|b: encrypted", "@tlink|sub|deeper|c: encrypted"},
     .tree = With(kCipherTree, {"tlink -> tree"})},
    // A file that fails is reported, and the others are done.
    {.name = "FifoFailsOthersDone", .args = {"encrypt", "-r", "-i", "@tree"}, .fifos = {"tree|sub|fifo"},
     .code = kExitFailure,
     .err = {"@tree|a: encrypted", "@tree|sub|b: encrypted", "@tree|sub|deeper|c: encrypted",
             "vexocrypt: @tree|sub|fifo: Is not a regular file"},
     .tree = With(kCipherTree, {"tree/sub/fifo|"})},
#endif
    // With --no-clobber a result already in DIR is kept, the others written.
    {.name = "NoClobberIntoAnEarlierMirror", .args = {"encrypt", "-r", "-n", "--out-dir", "@out", "@tree"},
     .dirs = {"out", "out|tree", "out|tree|sub"}, .files = {"out|tree|sub|b"}, .code = kExitFailure,
     .err = {"@tree|a -> @out|tree|a: encrypted", "vexocrypt: @out|tree|sub|b: exists; kept (--no-clobber)",
             "@tree|sub|deeper|c -> @out|tree|sub|deeper|c: encrypted"},
     .tree = With(kPlainTree, {"out/", "out/tree/", "out/tree/a=cipher", "out/tree/empty/", "out/tree/sub/",
                               "out/tree/sub/b=plain", "out/tree/sub/deeper/", "out/tree/sub/deeper/c=cipher"})},
};
// clang-format on

class Recursive : public ::testing::TestWithParam<TreeCase>, public ToolTest {};

TEST_P(Recursive, WalksTheTree) {
    const TreeCase& c = GetParam();
    for (const char* d : {"tree", "tree|sub", "tree|sub|deeper", "tree|empty"})
        std::filesystem::create_directory(Expand(std::string("@") + d));
    for (const char* f : {"tree|a", "tree|sub|b", "tree|sub|deeper|c"})
        WriteFile(Expand(std::string("@") + f), kRoundTripPlain);
    for (const auto& d : c.dirs) std::filesystem::create_directory(Expand("@" + d));
    for (const auto& f : c.files) WriteFile(Expand("@" + f), kRoundTripPlain);
    for (const auto& [target, name] : c.links) std::filesystem::create_symlink(target, Expand("@" + name));
#ifndef _WIN32
    for (const auto& f : c.fifos) ASSERT_EQ(::mkfifo(Expand("@" + f).c_str(), 0600), 0);
#endif

    const Outcome r = Invoke(c.args, {.env = {{kKeyVariable, kRoundTripKey}}});
    EXPECT_EQ(r.code, c.code) << r.err;
    std::string err;
    for (const auto& line : c.err) err += Expand(line) + "\n";
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(TreeOf(Path("")), c.tree);
}

INSTANTIATE_TEST_SUITE_P(cli, Recursive, ::testing::ValuesIn(kTreeCases),
                         [](const auto& c) { return std::string(c.param.name); });

#ifndef _WIN32
// --- names with control characters -----------------------------------------------------------

// Every line the tool writes shows a name as ShownName does (cli/shown_name.h), so that no byte of a
// name reaches the terminal as a control; the files keep their names byte for byte.
TEST(EscapedNames, InTheReportTheErrorsTheSkippedAndTheLeftovers) {
    ToolTest t;
    const std::string folder = t.Path("");
    const std::string odd = "a\nb\x1b[2J";
    const std::string oddShown = "'a'$'\\n''b'$'\\033''[2J'";
    const std::string shown = "'" + folder + "/" + oddShown.substr(1);  // the folder's path needs no quoting
    WriteFile(t.Path(odd), kRoundTripPlain);
    std::filesystem::create_symlink(odd, t.Path("l\tk"));
    const std::map<std::string, std::string> env = {{kKeyVariable, kRoundTripKey}};

    Outcome r = t.Invoke({"encrypt", "-r", "-i", folder}, {.env = env});
    EXPECT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.err,
              "'" + folder + "/l'$'\\t''k': skipped (a symbolic link, not followed)\n" + shown + ": encrypted\n");
    EXPECT_EQ(ReadFile(t.Path(odd)), kRoundTripCipher);

    r = t.Invoke({"decrypt", t.Path(odd), t.Path("x\x7f")}, {.env = env});
    EXPECT_EQ(r.code, kExitSuccess) << r.err;
    r = t.Invoke({"decrypt", t.Path("gone\r"), t.Path("x")}, {.env = env});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, "vexocrypt: '" + folder + "/gone'$'\\r': No such file or directory\n");
    // A refusal of the tool's own too: --delete-source of a SOURCE with other hard links.
    std::filesystem::create_hard_link(t.Path("x\x7f"), t.Path("y"));
    r = t.Invoke({"encrypt", "--delete-source", t.Path("x\x7f"), t.Path("z")}, {.env = env});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, "vexocrypt: '" + folder +
                         "/x'$'\\177': has 2 hard links: --delete-source would leave the file under the other names "
                         "(--break-links to do it all the same)\n");

    WriteFile(t.Path("tmp_20261225011500123_" + odd), "left");
    r = t.Invoke({"leftovers", "@"});
    EXPECT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(r.out, "'" + folder + "/tmp_20261225011500123_" + oddShown.substr(1) + ": left over; " + oddShown +
                         " is there\n");
    EXPECT_EQ(t.Names(), (std::vector<std::string>{odd, "l\tk", "tmp_20261225011500123_" + odd, "x\x7f", "y"}));
}
#endif

// --- --no-clobber: what stands at DEST ---------------------------------------------------------

// A kept DEST keeps its time of last change too: nothing was written to it, nor put in its place.
TEST(NoClobber, KeepsTheBytesAndTheTimeOfDest) {
    ToolTest t;
    WriteFile(t.Path("a"), kRoundTripPlain);
    WriteFile(t.Path("b"), "older");
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(t.Path("b"), when);
    const auto before = std::filesystem::last_write_time(t.Path("b"));  // as the file system keeps it
    const Outcome r = t.Invoke({"encrypt", "-n", "@a", "@b"}, {.env = {{kKeyVariable, kRoundTripKey}}});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, t.Expand("vexocrypt: @b: exists; kept (--no-clobber)\n"));
    EXPECT_EQ(ReadFile(t.Path("b")), "older");
    EXPECT_TRUE(std::filesystem::last_write_time(t.Path("b")) == before);
    EXPECT_EQ(t.Names(), (std::vector<std::string>{"a", "b"}));
}

#ifndef _WIN32
// --- files that are no regular files, and what a result could not keep -----------------------

// A FIFO as DEST is refused at once (a writer would wait for a reader forever); as SOURCE too
// (a reader would wait for a writer). A file of /proc, which says it is empty, is read to its
// end.
TEST(SpecialFile, RefusedOrReadToItsEnd) {
    ToolTest t;
    WriteFile(t.Path("a"), kRoundTripPlain);
    ASSERT_EQ(::mkfifo(t.Path("fifo").c_str(), 0600), 0);
    const std::map<std::string, std::string> env = {{kKeyVariable, kRoundTripKey}};
    Outcome r = t.Invoke({"encrypt", "@a", "@fifo"}, {.env = env});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, t.Expand("vexocrypt: @fifo: Is not a regular file (a FIFO, a device or a socket): nothing "
                              "written\n"));
    r = t.Invoke({"decrypt", "@fifo", "@b"}, {.env = env});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, t.Expand("vexocrypt: @fifo: Is not a regular file\n"));
    EXPECT_EQ(t.Names(), (std::vector<std::string>{"a", "fifo"}));

    r = t.Invoke({"encrypt", "/proc/version", "@version"}, {.env = env});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    r = t.Invoke({"decrypt", "@version", "@back"}, {.env = env});
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    std::ifstream version("/proc/version", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(version), {}};
    EXPECT_GT(expected.size(), 8u);
    EXPECT_EQ(ReadFile(t.Path("back")), expected);
}

// In place on another user's set-user-ID program, a caller who cannot give the result that
// owner is told what the result could not keep.
TEST(InPlaceAttributes, WhatTheResultCouldNotKeepIsSaid) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
    ToolTest t;
    std::filesystem::permissions(t.Path(""), std::filesystem::perms::all);
    WriteFile(t.Path("program"), kRoundTripPlain);
    ASSERT_EQ(::chown(t.Path("program").c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(t.Path("program").c_str(), 04755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(4243) != 0 || ::setuid(4243) != 0) ::_exit(10);
        const Outcome r = t.Invoke({"encrypt", "@program"}, {.env = {{kKeyVariable, kRoundTripKey}}});
        const std::string warning = t.Expand("vexocrypt: warning: @program: the result could not keep ");
        const bool said = r.err.starts_with(warning + "its owner (uid 4242): ") &&
                          r.err.find(warning + "its set-user-ID and set-group-ID bits") != std::string::npos;
        ::_exit(r.code != kExitSuccess ? 11 : said ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become user 4243; 11: the tool failed; 12: no warning";
    EXPECT_EQ(test::ToHex(ReadFile(t.Path("program"))), test::ToHex(kRoundTripCipher));
}

// --- the permission bits of a new file --------------------------------------------------------

// A plaintext made from a file of restricted bits must not come out more open than that file:
// a new DEST gets the source's bits without the umask, as cp gives its copy, whatever form
// writes it; in place the file keeps its bits, and a DEST that was there keeps its own. The
// source "s" holds kRoundTripCipher (for the cfg verbs: the encrypted form of kRoundTripPlain).
struct ModeCase {
    const char* name;
    std::vector<std::string> args;  // "@name" expanded
    const char* result_at;
    bool cfg = false;                       // s holds an encrypted configuration string
    bool stdinFromS = false;                // standard input holds s's bytes and is a file with s's bits
    bool stdinPipe = false;                 // standard input holds s's bytes and is a pipe
    std::optional<unsigned> existing = {};  // result_at stands there first with these bits
    bool inPlace = false;                   // the result is s itself
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ModeCase kModeCases[] = {
    {.name = "FileToNewDest", .args = {"decrypt", "@s", "@new"}, .result_at = "new"},
    {.name = "DeleteSource", .args = {"decrypt", "--delete-source", "@s", "@new"}, .result_at = "new"},
    {.name = "OutDir", .args = {"decrypt", "--out-dir", "@out", "@s"}, .result_at = "out/s"},
    {.name = "StandardInputFile", .args = {"decrypt", "-", "@new"}, .result_at = "new", .stdinFromS = true},
    {.name = "StandardInputPipe", .args = {"decrypt", "-", "@new"}, .result_at = "new", .stdinPipe = true},
    {.name = "CfgIn", .args = {"decrypt-cfg", "--in", "@s", "--out", "@new"}, .result_at = "new", .cfg = true},
    {.name = "CfgStandardInputFile", .args = {"decrypt-cfg", "--out", "@new"}, .result_at = "new", .cfg = true,
     .stdinFromS = true},
    {.name = "CfgStandardInputPipe", .args = {"decrypt-cfg", "--out", "@new"}, .result_at = "new", .cfg = true,
     .stdinPipe = true},
    {.name = "ExistingDestKeepsItsBits", .args = {"decrypt", "@s", "@new"}, .result_at = "new", .existing = 0604},
    {.name = "ExistingCfgOutKeepsItsBits", .args = {"decrypt-cfg", "--in", "@s", "--out", "@new"},
     .result_at = "new", .cfg = true, .existing = 0604},
    {.name = "InPlaceKeepsTheFilesBits", .args = {"decrypt", "@s"}, .result_at = "s", .inPlace = true},
};
// clang-format on

class NewFileMode : public ::testing::TestWithParam<std::tuple<ModeCase, unsigned, unsigned>>, public ToolTest {};

TEST_P(NewFileMode, IsNeverMoreOpenThanItsSource) {
    const auto& [c, sourceMode, mask] = GetParam();
    const std::map<std::string, std::string> env = {{kKeyVariable, kRoundTripKey}};
    std::string source = kRoundTripCipher;
    if (c.cfg) {
        const Outcome made = Invoke({"encrypt-cfg"}, {.in = kRoundTripPlain, .env = env});
        ASSERT_EQ(made.code, kExitSuccess) << made.err;
        source = made.out;
    }
    WriteFile(Path("s"), source);
    ASSERT_EQ(::chmod(Path("s").c_str(), sourceMode), 0);
    std::filesystem::create_directory(Path("out"));
    if (c.existing) {
        WriteFile(Path(c.result_at), "older");
        ASSERT_EQ(::chmod(Path(c.result_at).c_str(), *c.existing), 0);
    }
    Surroundings around{.env = env};
    if (c.stdinFromS || c.stdinPipe) around.in = source;
    if (c.stdinFromS) around.inMode = sourceMode;

    const mode_t before = ::umask(mask);
    const Outcome r = Invoke(c.args, around);
    ::umask(before);
    ASSERT_EQ(r.code, kExitSuccess) << r.err;
    EXPECT_EQ(test::ToHex(ReadFile(Path(c.result_at))), test::ToHex(kRoundTripPlain));
    struct stat st {};
    ASSERT_EQ(::stat(Path(c.result_at).c_str(), &st), 0);
    const unsigned expected = c.existing    ? *c.existing
                              : c.inPlace   ? sourceMode
                              : c.stdinPipe ? 0666u & ~mask
                                            : sourceMode & ~mask;
    EXPECT_EQ(st.st_mode & 07777, expected) << std::oct << "source 0" << sourceMode << ", umask 0" << mask;
}

INSTANTIATE_TEST_SUITE_P(cli, NewFileMode,
                         ::testing::Combine(::testing::ValuesIn(kModeCases), ::testing::Values(0600u, 0640u),
                                            ::testing::Values(022u, 077u)),
                         [](const auto& p) {
                             std::ostringstream name;
                             name << std::get<0>(p.param).name << "From" << std::oct << std::get<1>(p.param) << "Umask"
                                  << std::get<2>(p.param);
                             return name.str();
                         });

// A symbolic link to nothing at DEST stands there too: nothing is written through it.
TEST(NoClobber, KeepsALinkToNothingAtDest) {
    ToolTest t;
    WriteFile(t.Path("a"), kRoundTripPlain);
    std::filesystem::create_symlink("nowhere", t.Path("b"));
    const Outcome r = t.Invoke({"encrypt", "-n", "@a", "@b"}, {.env = {{kKeyVariable, kRoundTripKey}}});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, t.Expand("vexocrypt: @b: exists; kept (--no-clobber)\n"));
    EXPECT_EQ(std::filesystem::read_symlink(t.Path("b")).string(), "nowhere");
    EXPECT_EQ(t.Names(), (std::vector<std::string>{"a", "b"}));
}

// A folder and a file that the caller may not read, in a tree: each is reported with the
// system's reason, and the rest of the tree is done.
TEST(RecursiveAsAnotherUser, WhatCannotBeReadIsReportedAndTheRestDone) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    ToolTest t;
    namespace fs = std::filesystem;
    for (const char* d : {"", "tree", "tree/closed", "out"}) {
        fs::create_directory(t.Path(d));
        fs::permissions(t.Path(d), fs::perms::all);
    }
    for (const char* f : {"tree/a", "tree/secret", "tree/z"}) WriteFile(t.Path(f), kRoundTripPlain);
    fs::permissions(t.Path("tree/closed"), fs::perms::owner_all, fs::perm_options::replace);  // root's
    fs::permissions(t.Path("tree/secret"), fs::perms::owner_read, fs::perm_options::replace);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(4243) != 0 || ::setuid(4243) != 0) ::_exit(10);
        const Outcome r =
            t.Invoke({"encrypt", "-r", "--out-dir", "@out", "@tree"}, {.env = {{kKeyVariable, kRoundTripKey}}});
        const std::string err = t.Expand(
            "vexocrypt: @tree|closed: cannot read the folder: Permission denied\n"
            "@tree|a -> @out|tree|a: encrypted\n"
            "vexocrypt: @tree|secret: reading: Permission denied\n"
            "@tree|z -> @out|tree|z: encrypted\n");
        ::_exit(r.code != kExitFailure ? 11 : r.err != err ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become user 4243; 11: not exit 1; 12: not the report expected";
    EXPECT_EQ(TreeOf(t.Path("out")), (std::vector<std::string>{"tree/", "tree/a=cipher", "tree/z=cipher"}));
}
#endif

}  // namespace
}  // namespace vexo::cli
