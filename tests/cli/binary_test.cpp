// The vexocrypt executable run as a process: its exit codes, its standard streams as bytes, the
// key from the real environment, and the library's message in the locale's encoding.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_util.h"

namespace vexo::test {
namespace {

std::string Quoted(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) {
        if (c == '\'')
            q += "'\\''";  // close, an escaped quote, reopen
        else
            q += c;
    }
    q += '\'';
    return q;
}

struct Outcome {
    int code;
    std::string out, err;
};

// How the shell runs the tool.
struct Shell {
    bool in_dir = false;                   // start in `dir` (else in the test's own working folder)
    bool err_to_pipe = false;              // stderr into a pipe (to cat, which writes the file) instead of a file
    bool in_from_pipe = false;             // stdin from a pipe (cat of the file) instead of the file itself
    std::optional<unsigned> in_mode = {};  // the permission bits of the file that holds stdin
    std::optional<unsigned> umask = {};    // the tool's umask (else the test's own)
};

// Runs the tool in a clean environment (only PATH, and `env`), standard input from a file
// holding `in`, every "@name" argument standing for the file `name` in `dir`, and in a session
// of its own: without a controlling terminal, so that no run asks for a key on the terminal of
// whoever runs the tests.
Outcome RunTool(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& in,
                const std::vector<std::string>& env, const Shell& shell = {}) {
    WriteFile(dir.Path("stdin"), in);
    if (shell.in_mode)
        std::filesystem::permissions(dir.Path("stdin"), static_cast<std::filesystem::perms>(*shell.in_mode));
    std::string command = shell.in_dir ? "cd " + Quoted(dir.Path()) + " && " : "";
    if (shell.umask)
        command += "umask " + std::to_string(*shell.umask / 64) + std::to_string(*shell.umask / 8 % 8) +
                   std::to_string(*shell.umask % 8) + " && ";
    if (shell.in_from_pipe) command += "cat " + Quoted(dir.Path("stdin")) + " | ";
    command += "setsid -w env -i PATH=/usr/bin:/bin";
    const auto add = [&](const char* before, const std::string& word) {
        command += before;
        command += Quoted(word);
    };
    for (const auto& e : env) add(" ", e);
    add(" ", VEXO_TOOL);
    for (const auto& a : args) add(" ", a.starts_with('@') ? dir.Path(a.substr(1)) : a);
    if (!shell.in_from_pipe) add(" <", dir.Path("stdin"));
    if (shell.err_to_pipe) {
        add(" 2>&1 >", dir.Path("stdout"));
        add(" | cat >", dir.Path("stderr"));
    } else {
        add(" >", dir.Path("stdout"));
        add(" 2>", dir.Path("stderr"));
    }
    const int status = std::system(command.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {code, ReadFile(dir.Path("stdout")), ReadFile(dir.Path("stderr"))};
}

struct ProcessCase {
    const char* name = "";
    std::vector<std::string> args = {};
    std::string in = {};                // standard input
    std::vector<std::string> env = {};  // NAME=value
    int code = 0;
    std::optional<std::string> out = {};  // all of stdout, when checked
    std::optional<std::string> err = {};  // all of stderr, when checked
    bool piped = false;                   // standard input a pipe
};
void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

const std::string kTampered = "00000000000000000000000000000000abc";
// "abc" has no whole block, which encrypt-cfg says.
const std::string kAbcTail =
    "vexocrypt: warning: the string is left as it is (3 bytes): the format encrypts whole 8-byte blocks and copies "
    "the rest\n";

// clang-format off
const ProcessCase kProcessCases[] = {
    {.name = "Version", .args = {"--version"}, .code = 0, .out = "vexocrypt " VEXO_EXPECTED_VERSION "\n", .err = ""},
    {.name = "NoVerb", .args = {}, .code = 2, .out = ""},
    {.name = "UnknownOption", .args = {"decrypt-cfg", "--frobnicate"}, .env = {"VEXOCRYPT_KEY=k"}, .code = 2},
    // No terminal to ask on.
    {.name = "NoKey", .args = {"encrypt-cfg"}, .in = "abc", .code = 2, .out = ""},
    {.name = "EmptyKeyVariableIsNoKey", .args = {"encrypt-cfg"}, .in = "abc", .env = {"VEXOCRYPT_KEY="}, .code = 2,
     .out = ""},
    {.name = "EmptyKeyOption", .args = {"encrypt-cfg", "--key", ""}, .in = "abc", .code = 0,
     .out = "900150983CD24FB0D6963F7D28E17F72abc",
     .err = "vexocrypt: warning: --key puts the key on the command line, where other local users can see it\n"
            "vexocrypt: warning: the key is empty, which means \"????????\"\n" +
            kAbcTail},
    {.name = "MissingSourceFile", .args = {"decrypt", "@missing"}, .env = {"VEXOCRYPT_KEY=k"}, .code = 1},
    // MD5("abc") followed by "abc" (RFC 1321, appendix A.5): shorter than a block, not enciphered.
    {.name = "EncryptAbcThroughStreams", .args = {"encrypt-cfg"}, .in = "abc", .env = {"VEXOCRYPT_KEY=k"}, .code = 0,
     .out = "900150983CD24FB0D6963F7D28E17F72abc", .err = kAbcTail},
    {.name = "DecryptAbcThroughStreams", .args = {"decrypt-cfg"}, .in = "900150983CD24FB0D6963F7D28E17F72abc",
     .env = {"VEXOCRYPT_KEY=k"}, .code = 0, .out = "abc", .err = ""},
    // A zero byte and a CR LF pass the streams unchanged: the prefix is MD5 of "a\0\r\n" (md5sum),
    // which bytes changed on the way would not match.
    {.name = "StreamsAreBinary", .args = {"decrypt-cfg"},
     .in = "A200E344E12B35719025FFDB8B428EE8" + std::string("a\0\r\n", 4), .env = {"VEXOCRYPT_KEY=k"}, .code = 0,
     .out = std::string("a\0\r\n", 4)},
    {.name = "KeyWarning", .args = {"encrypt-cfg", "--key", "secret"}, .in = "abc", .code = 0,
     .err = "vexocrypt: warning: --key puts the key on the command line, where other local users can see it\n" +
            kAbcTail},
    {.name = "ChecksumMessageInUtf8", .args = {"decrypt-cfg"}, .in = kTampered,
     .env = {"VEXOCRYPT_KEY=k", "LC_ALL=C.UTF-8"}, .code = 3, .out = "",
     .err = "vexocrypt: decrypt-cfg: 解密源文件时校验码检查不一致。 (checksum mismatch)\n"},
    // Through a real pipe: "01234567" under the key "k" is 360D7ABC9D34618F (DES-ECB), the tail
    // "xyz" stays; the pipe holds a zero byte and a CR LF, which pass unchanged.
    {.name = "PipeIntoAFilter", .args = {"encrypt", "-"}, .in = std::string("01234567xyz\0\r\n", 14),
     .env = {"VEXOCRYPT_KEY=k"}, .code = 0, .out = HexBytes("360D7ABC9D34618F") + std::string("xyz\0\r\n", 6),
     .err = "", .piped = true},
    {.name = "PipeIntoADecryptingFilter", .args = {"decrypt", "-", "-"}, .in = HexBytes("360D7ABC9D34618F") + "x",
     .env = {"VEXOCRYPT_KEY=k"}, .code = 0, .out = "01234567x", .err = "", .piped = true},
    {.name = "PipeIntoTheConfigurationVerb", .args = {"encrypt-cfg", "--in", "-", "--out", "-"}, .in = "abc",
     .env = {"VEXOCRYPT_KEY=k"}, .code = 0, .out = "900150983CD24FB0D6963F7D28E17F72abc", .err = kAbcTail,
     .piped = true},
    {.name = "ChecksumMessageInAscii", .args = {"decrypt-cfg"}, .in = kTampered, .env = {"VEXOCRYPT_KEY=k", "LC_ALL=C"},
     .code = 3, .out = "", .err = "vexocrypt: decrypt-cfg: checksum mismatch\n"},
};
// clang-format on

class Process : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(Process, ExitsWithItsCodeAndOutput) {
    const ProcessCase& c = GetParam();
    const ScratchDir dir;
    const Outcome r = RunTool(dir, c.args, c.in, c.env, {.in_from_pipe = c.piped});
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.out) {
        EXPECT_EQ(ToHex(r.out), ToHex(*c.out));
    }
    if (c.err) {
        EXPECT_EQ(r.err, *c.err);
    }
}

INSTANTIATE_TEST_SUITE_P(cli, Process, ::testing::ValuesIn(kProcessCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The widely published DES worked example (key 133457799BBCDFF1, plaintext 0123456789ABCDEF,
// ciphertext 85E813540F0AB405), the key's raw bytes given in a key file; a 3-byte file ("abc")
// is shorter than a block and stays as it is.
struct FileVector {
    const char* name;
    const char* plain_hex;
    const char* cipher_hex;
    bool in_place;
};
void PrintTo(const FileVector& v, std::ostream* os) { *os << v.name; }

// clang-format off
const FileVector kFileVectors[] = {
    {.name = "OneBlockToDest", .plain_hex = "0123456789ABCDEF", .cipher_hex = "85E813540F0AB405", .in_place = false},
    {.name = "OneBlockInPlace", .plain_hex = "0123456789ABCDEF", .cipher_hex = "85E813540F0AB405", .in_place = true},
    {.name = "ThreeBytesToDest", .plain_hex = "616263", .cipher_hex = "616263", .in_place = false},
    {.name = "ThreeBytesInPlace", .plain_hex = "616263", .cipher_hex = "616263", .in_place = true},
};
// clang-format on

class ProcessFileKnownAnswer : public ::testing::TestWithParam<FileVector> {};

TEST_P(ProcessFileKnownAnswer, EncryptsAndDecrypts) {
    const FileVector& v = GetParam();
    const ScratchDir dir;
    WriteFile(dir.Path("key"), HexBytes("133457799BBCDFF1"));
    WriteFile(dir.Path("a"), HexBytes(v.plain_hex));
    const std::string result = v.in_place ? "a" : "b";

    std::vector<std::string> args{"encrypt", "@a", "--key-file", "@key"};
    if (!v.in_place) args.push_back("@b");
    Outcome r = RunTool(dir, args, "", {});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ToHex(ReadFile(dir.Path(result))), v.cipher_hex);

    args = {"decrypt", "@" + result, "--key-file", "@key"};
    if (!v.in_place) args.push_back("@c");
    r = RunTool(dir, args, "", {});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ToHex(ReadFile(dir.Path(v.in_place ? "a" : "c"))), v.plain_hex);
}

INSTANTIATE_TEST_SUITE_P(cli, ProcessFileKnownAnswer, ::testing::ValuesIn(kFileVectors),
                         [](const auto& c) { return std::string(c.param.name); });

// File names as people type them, relative to the working folder. The library refuses a path
// without a folder part; the tool hands it "./NAME".
TEST(ProcessBareNames, WorkInTheWorkingFolder) {
    const ScratchDir dir;
    WriteFile(dir.Path("key"), HexBytes("133457799BBCDFF1"));
    WriteFile(dir.Path("report.pdf"), HexBytes("0123456789ABCDEF"));
    const Shell here{.in_dir = true};
    Outcome r = RunTool(dir, {"encrypt", "report.pdf", "report.enc", "--key-file", "key"}, "", {}, here);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ToHex(ReadFile(dir.Path("report.enc"))), "85E813540F0AB405");
    r = RunTool(dir, {"decrypt", "report.enc", "--key-file", "key"}, "", {}, here);  // in place
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ToHex(ReadFile(dir.Path("report.enc"))), "0123456789ABCDEF");
    r = RunTool(dir, {"encrypt", "-i", "report.pdf", "--key-file", "key"}, "", {}, here);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "report.pdf: encrypted\n");
    EXPECT_EQ(ToHex(ReadFile(dir.Path("report.pdf"))), "85E813540F0AB405");
}

// A large stream through real pipes, in and out, is the file form's result; a reader that goes
// away early leaves the tool with EPIPE, which it reports (SIGPIPE is ignored) and exits 1.
TEST(ProcessPipes, CarryALargeStreamAndReportAReaderGone) {
    const ScratchDir dir;
    std::string plain(3u << 20, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    WriteFile(dir.Path("plain"), plain + "tail");
    Outcome r = RunTool(dir, {"encrypt", "@plain", "@cipher"}, "", {"VEXOCRYPT_KEY=k"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string byFile = ReadFile(dir.Path("cipher"));
    r = RunTool(dir, {"encrypt", "-", "-"}, plain + "tail", {"VEXOCRYPT_KEY=k"},
                {.err_to_pipe = true, .in_from_pipe = true});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out == byFile) << r.out.size() << " bytes out";
    EXPECT_EQ(r.err, "");

    // The reader, true, reads nothing: 3 MiB cannot all go into the pipe before it has gone.
    const std::string command = "(setsid -w env -i PATH=/usr/bin:/bin VEXOCRYPT_KEY=k " + Quoted(VEXO_TOOL) +
                                " decrypt " + Quoted(dir.Path("cipher")) + " - 2>" + Quoted(dir.Path("stderr")) +
                                "; echo $? >" + Quoted(dir.Path("code")) + ") | true";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(dir.Path("code")), "1\n");
    EXPECT_EQ(ReadFile(dir.Path("stderr")), "vexocrypt: standard output: Broken pipe\n");
}

// A new DEST written from standard input takes the bits of the file that standard input is, as
// it would take those of a SOURCE; from a pipe, those of any new file. "01234567" under the key
// "k" is 360D7ABC9D34618F (DES-ECB), as above.
struct StandardInputModeCase {
    const char* name;
    std::vector<std::string> args;
    std::string in;
    bool piped;
    unsigned expected;  // under umask 022, standard input a file of 0600
};
void PrintTo(const StandardInputModeCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const StandardInputModeCase kStandardInputModeCases[] = {
    {"StreamFromAFile", {"decrypt", "-", "@new"}, HexBytes("360D7ABC9D34618F"), false, 0600},
    {"StreamFromAPipe", {"decrypt", "-", "@new"}, HexBytes("360D7ABC9D34618F"), true, 0644},
    {"CfgFromAFile", {"decrypt-cfg", "--out", "@new"}, "900150983CD24FB0D6963F7D28E17F72abc", false, 0600},
    {"CfgFromAPipe", {"decrypt-cfg", "--out", "@new"}, "900150983CD24FB0D6963F7D28E17F72abc", true, 0644},
};
// clang-format on

class ProcessStandardInputMode : public ::testing::TestWithParam<StandardInputModeCase> {};

TEST_P(ProcessStandardInputMode, GivesANewDestItsBits) {
    const StandardInputModeCase& c = GetParam();
    const ScratchDir dir;
    const Outcome r =
        RunTool(dir, c.args, c.in, {"VEXOCRYPT_KEY=k"}, {.in_from_pipe = c.piped, .in_mode = 0600, .umask = 022});
    ASSERT_EQ(r.code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(dir.Path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
}

INSTANTIATE_TEST_SUITE_P(cli, ProcessStandardInputMode, ::testing::ValuesIn(kStandardInputModeCases),
                         [](const auto& c) { return std::string(c.param.name); });

// A file of 16 MiB, large enough for a progress line, with standard error a file and a pipe:
// no progress line (it would begin with a carriage return), only the file's report.
struct NoTerminalCase {
    const char* name;
    bool err_to_pipe;
};
void PrintTo(const NoTerminalCase& c, std::ostream* os) { *os << c.name; }

const NoTerminalCase kNoTerminalCases[] = {{"File", false}, {"Pipe", true}};

class ProcessProgress : public ::testing::TestWithParam<NoTerminalCase> {};

TEST_P(ProcessProgress, IsNeverWrittenWithoutATerminal) {
    const ScratchDir dir;
    WriteFile(dir.Path("big"), std::string(16u << 20, 'x'));
    const Outcome r = RunTool(dir, {"encrypt", "--in-place", "@big"}, "", {"VEXOCRYPT_KEY=k"},
                              {.err_to_pipe = GetParam().err_to_pipe});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, dir.Path("big") + ": encrypted\n");
}

INSTANTIATE_TEST_SUITE_P(cli, ProcessProgress, ::testing::ValuesIn(kNoTerminalCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo::test
