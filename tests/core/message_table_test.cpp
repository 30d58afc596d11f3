// The product's text table (library/messages.h) against what each boundary gives: for every
// configuration-string message the code page 936 bytes of the DLL's ErrorMessage (the core's
// GetEncryptCfg and GetDecryptCfg, whose bytes the exports hand on unchanged), the UTF-8 of the
// C interface and the tool's English line; for every result code the C interface's description;
// and how the tool's words get their fields. The known answers are written here; the messages
// that small input provokes are provoked at every boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "library/crypt_unit.h"
#include "library/messages.h"
#include "platform/platform.h"
#include "vexocrypt.h"

namespace vexo {
namespace {

// Each row of a table of expected texts becomes one parameterised test, which first checks the
// lookups by id and by bytes. If the row names a verb, the test then makes that verb fail with the
// row's source, through the core functions, the C interface and the command-line tool run in
// memory. The key is "k" on all three routes, so the message and the kind of failure must agree
// from one to the next. The digest below has to stay above the table, which copies it while the
// file's globals are initialised in order of definition.
const std::string kEmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";  // MD5("")

struct MessageCase {
    const char* name;
    MessageId id;
    std::string cp936;
    const char* utf8;
    const char* english;
    // The verb that gives the message for `source` under any key; null when no small input does.
    const char* verb = nullptr;
    // An empty source does not mean that the row is unprovoked, because for the two NoSource
    // messages the empty input is the trigger. Only a null verb marks a row that no input here
    // provokes. A decrypt source starts with 32 hex digits of checksum: zeros before "abc" cannot
    // match, while the digest of nothing followed by nothing gets past the checksum and fails
    // later.
    std::string source = {};
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of a dump of the
// struct's bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const MessageCase kMessageCases[] = {
    {.name = "EncryptNoSource", .id = MessageId::EncryptNoSource,
     .cp936 = "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
     .utf8 = "没有传入加密源文件数据。", .english = "no data to encrypt", .verb = "encrypt-cfg", .source = ""},
    {.name = "EncryptFailed", .id = MessageId::EncryptFailed,
     .cp936 = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3",
     .utf8 = "加密源文件时失败。", .english = "encrypting failed"},
    {.name = "EncryptOutputEmpty", .id = MessageId::EncryptOutputEmpty,
     .cp936 = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3"
               "\xF6\xCA\xFD\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     .utf8 = "加密源文件时失败，加密输出数据为空。", .english = "encrypting failed, the encrypted output is empty"},
    {.name = "EncryptOutputUnreadable", .id = MessageId::EncryptOutputUnreadable,
     .cp936 = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3"
               "\xF6\xCA\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3",
     .utf8 = "加密源文件时失败，加密输出数据读取错误。", .english = "encrypting failed, the encrypted output could not be read"},
    {.name = "EncryptError", .id = MessageId::EncryptError,
     .cp936 = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     .utf8 = "加密源文件时出现错误。", .english = "an error occurred while encrypting"},
    {.name = "EncryptPrepareError", .id = MessageId::EncryptPrepareError,
     .cp936 = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xB9\xFD\xB3\xCC\xD6\xD0\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1"
               "\xA3",
     .utf8 = "加密源文件过程中出现错误。", .english = "an error occurred while preparing to encrypt"},
    {.name = "DecryptNoSource", .id = MessageId::DecryptNoSource,
     .cp936 = "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
     .utf8 = "没有传入解密源文件数据。", .english = "no data to decrypt", .verb = "decrypt-cfg", .source = ""},
    {.name = "DecryptChecksum", .id = MessageId::DecryptChecksum,
     .cp936 = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2"
               "\xBB\xD6\xC2\xA1\xA3",
     .utf8 = "解密源文件时校验码检查不一致。", .english = "checksum mismatch", .verb = "decrypt-cfg", .source = "00000000000000000000000000000000abc"},
    {.name = "DecryptFailed", .id = MessageId::DecryptFailed,
     .cp936 = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3",
     .utf8 = "解密源文件时失败。", .english = "decrypting failed", .verb = "decrypt-cfg", .source = kEmptyDigest},
    {.name = "DecryptOutputEmpty", .id = MessageId::DecryptOutputEmpty,
     .cp936 = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBD\xE2\xC3\xDC\xCA\xE4\xB3"
               "\xF6\xCA\xFD\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     .utf8 = "解密源文件时失败，解密输出数据为空。", .english = "decrypting failed, the decrypted output is empty"},
    {.name = "DecryptOutputUnreadable", .id = MessageId::DecryptOutputUnreadable,
     .cp936 = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3"
               "\xF6\xCA\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3",
     .utf8 = "解密源文件时失败，加密输出数据读取错误。", .english = "decrypting failed, the output could not be read"},
    {.name = "DecryptError", .id = MessageId::DecryptError,
     .cp936 = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     .utf8 = "解密源文件时出现错误。", .english = "an error occurred while decrypting"},
};
// clang-format on

// What the tool writes to standard error for `source` on standard input, on a terminal that can
// show the Chinese text or one that cannot, and its exit code.
struct ToolRun {
    int code;
    std::string err;
};
ToolRun RunCfgVerb(const char* verb, const std::string& source, bool showsCp936) {
    std::istringstream in(source);
    std::ostringstream out, err;
    const cli::ToolIo io{in,
                         out,
                         err,
                         [](const std::string& name) -> std::optional<std::string> {
                             return name == cli::kKeyVariable ? std::optional<std::string>("k") : std::nullopt;
                         },
                         [](const std::vector<std::string>&) { return platform::SecretReply{}; },
                         [&](std::ostream& e, const std::string& cp936) {
                             if (showsCp936) e << cp936;
                             return showsCp936;
                         },
                         [] { return false; },
                         [] { return false; },
                         [] {
                             platform::PathStatus pipe;  // standard input: no file
                             pipe.kind = platform::FileKind::Other;
                             return pipe;
                         }};
    const char* args[] = {verb};
    const int code = cli::RunTool(args, io);
    EXPECT_EQ(out.str(), "");
    return {code, err.str()};
}

class MessageRow : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageRow, AgreesWithEveryBoundary) {
    const MessageCase& c = GetParam();
    const MessageText& row = TextOf(c.id);
    EXPECT_EQ(row.id, c.id);
    EXPECT_EQ(std::string(row.cp936), c.cp936);
    EXPECT_STREQ(row.utf8, c.utf8);
    EXPECT_STREQ(row.english, c.english);
    EXPECT_EQ(FindMessage(c.cp936), &row);

    // The C interface and the tool translate the bytes, wherever they came from.
    EXPECT_STREQ(vexo_message_utf8(c.cp936.data(), c.cp936.size()), c.utf8);
    if (c.verb == nullptr) return;

    const bool encrypt = std::strcmp(c.verb, "encrypt-cfg") == 0;
    const bool mismatch = c.id == MessageId::DecryptChecksum;
    ByteString output = "untouched", message;
    if (encrypt)
        EXPECT_FALSE(GetEncryptCfg(c.source, "k", output, message));
    else
        EXPECT_EQ(GetDecryptCfg(c.source, "k", output, message), mismatch ? -1 : 0);
    EXPECT_EQ(message, c.cp936);
    EXPECT_EQ(output, "untouched");

    vexo_buffer out{nullptr, 0}, msg{nullptr, 0};
    const auto operation = encrypt ? vexo_encrypt_cfg : vexo_decrypt_cfg;
    EXPECT_EQ(operation(c.source.data(), c.source.size(), "k", 1, &out, &msg),
              mismatch ? VEXO_CHECKSUM_MISMATCH : VEXO_FAILED);
    ASSERT_NE(msg.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg.data), msg.size), c.cp936);
    EXPECT_STREQ(vexo_message_utf8(msg.data, msg.size), c.utf8);
    EXPECT_EQ(out.data, nullptr);
    vexo_buffer_free(&msg);

    const int exitCode = mismatch ? cli::kExitChecksum : cli::kExitFailure;
    const std::string prefix = std::string("vexocrypt: ") + c.verb + ": ";
    const ToolRun shown = RunCfgVerb(c.verb, c.source, true);
    EXPECT_EQ(shown.code, exitCode);
    EXPECT_EQ(shown.err, prefix + c.cp936 + " (" + c.english + ")\n");
    const ToolRun english = RunCfgVerb(c.verb, c.source, false);
    EXPECT_EQ(english.code, exitCode);
    EXPECT_EQ(english.err, prefix + c.english + "\n");
}

// The row name becomes the last part of the test name, as in
// Messages/MessageRow.AgreesWithEveryBoundary/DecryptChecksum. GoogleTest therefore needs the
// names to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, MessageRow, ::testing::ValuesIn(kMessageCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Bytes that are no whole message of the table translate to nothing.
struct NotAMessageCase {
    const char* name;
    std::string bytes;
};
void PrintTo(const NotAMessageCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const NotAMessageCase kNotAMessageCases[] = {
    // 解密源文件时失败。 cut after its first character
    {.name = "CutMessage", .bytes = "\xBD\xE2"},
    {.name = "Empty", .bytes = ""},
    // 解密源文件时失败。 and one byte more
    {.name = "MessageAndMore", .bytes = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3."},
    // 解密源文件时失败。 in UTF-8
    {.name = "Utf8Rendering", .bytes = "解密源文件时失败。"},
};
// clang-format on

class NotAMessage : public ::testing::TestWithParam<NotAMessageCase> {};

TEST_P(NotAMessage, IsFoundNowhere) {
    const std::string& bytes = GetParam().bytes;
    EXPECT_EQ(FindMessage(bytes), nullptr);
    EXPECT_EQ(vexo_message_utf8(bytes.data(), bytes.size()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Messages, NotAMessage, ::testing::ValuesIn(kNotAMessageCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The description of each result code, a fixed text of the C interface, and of numbers that are
// no code.
struct ResultCase {
    const char* name;
    int code;
    const char* description;
};
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

const ResultCase kResultCases[] = {
    {.name = "Ok", .code = VEXO_OK, .description = "success"},
    {.name = "Failed", .code = VEXO_FAILED, .description = "failed"},
    {.name = "IoError", .code = VEXO_IO_ERROR, .description = "input/output error"},
    {.name = "OutOfMemory", .code = VEXO_OUT_OF_MEMORY, .description = "out of memory"},
    {.name = "ChecksumMismatch", .code = VEXO_CHECKSUM_MISMATCH, .description = "checksum mismatch"},
    {.name = "InvalidArgument", .code = VEXO_INVALID_ARGUMENT, .description = "invalid argument"},
    {.name = "InternalError", .code = VEXO_INTERNAL_ERROR, .description = "internal error"},
    {.name = "Cancelled", .code = VEXO_CANCELLED, .description = "cancelled"},
    {.name = "Negative", .code = -1, .description = "unknown result"},
    {.name = "AfterTheLast", .code = VEXO_CANCELLED + 1, .description = "unknown result"},
};

class ResultRow : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultRow, IsTheDescriptionOfTheCInterface) {
    EXPECT_STREQ(vexo_result_string(GetParam().code), GetParam().description);
    EXPECT_STREQ(DescriptionOf(GetParam().code), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(Results, ResultRow, ::testing::ValuesIn(kResultCases),
                         [](const auto& c) { return std::string(c.param.name); });

// FillIn: each {field} becomes what the caller gives for it, everything else stays.
struct FillCase {
    const char* name;
    const char* text;
    const char* filled;  // every field given as "<FIELD>"
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

const FillCase kFillCases[] = {
    {.name = "NoField", .text = "exists; kept (--no-clobber)", .filled = "exists; kept (--no-clobber)"},
    {.name = "FieldAlone", .text = "{cause}", .filled = "<cause>"},
    {.name = "FieldAtTheEnd", .text = "Is a directory{outdir}", .filled = "Is a directory<outdir>"},
    {.name = "FieldsTwice", .text = "code page {cp}, --codepage {cp}", .filled = "code page <cp>, --codepage <cp>"},
    {.name = "FieldsSideBySide", .text = "{dest}{by}.", .filled = "<dest><by>."},
    {.name = "UnclosedBrace", .text = "a {cause", .filled = "a {cause"},
    {.name = "Empty", .text = "", .filled = ""},
};

class Fill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fill, ReplacesEachFieldAndKeepsTheRest) {
    const std::string filled = FillIn(GetParam().text, [](std::string_view field) {
        std::string shown = "<";
        return shown.append(field).append(">");
    });
    EXPECT_EQ(filled, GetParam().filled);
}

INSTANTIATE_TEST_SUITE_P(Words, Fill, ::testing::ValuesIn(kFillCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vexo
