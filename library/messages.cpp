#include "library/messages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace vexo {

namespace {

// In the order of MessageId, each row under its text: code page 936 bytes, UTF-8, English.
constexpr std::array<MessageText, 12> kMessages = {{
    // 没有传入加密源文件数据。
    {MessageId::EncryptNoSource,
     "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
     "\xE6\xB2\xA1\xE6\x9C\x89\xE4\xBC\xA0\xE5\x85\xA5\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6"
     "\xE6\x95\xB0\xE6\x8D\xAE\xE3\x80\x82",
     "no data to encrypt"},
    // 加密源文件时失败。
    {MessageId::EncryptFailed, "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xE3\x80\x82",
     "encrypting failed"},
    // 加密源文件时失败，加密输出数据为空。
    {MessageId::EncryptOutputEmpty,
     "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA"
     "\xFD\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
     "\xE5\x8A\xA0\xE5\xAF\x86\xE8\xBE\x93\xE5\x87\xBA\xE6\x95\xB0\xE6\x8D\xAE\xE4\xB8\xBA\xE7\xA9\xBA\xE3\x80\x82",
     "encrypting failed, the encrypted output is empty"},
    // 加密源文件时失败，加密输出数据读取错误。
    {MessageId::EncryptOutputUnreadable,
     "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA"
     "\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
     "\xE5\x8A\xA0\xE5\xAF\x86\xE8\xBE\x93\xE5\x87\xBA\xE6\x95\xB0\xE6\x8D\xAE\xE8\xAF\xBB\xE5\x8F\x96\xE9\x94\x99"
     "\xE8\xAF\xAF\xE3\x80\x82",
     "encrypting failed, the encrypted output could not be read"},
    // 加密源文件时出现错误。
    {MessageId::EncryptError,
     "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\x87\xBA\xE7\x8E\xB0\xE9\x94\x99"
     "\xE8\xAF\xAF\xE3\x80\x82",
     "an error occurred while encrypting"},
    // 加密源文件过程中出现错误。
    {MessageId::EncryptPrepareError,
     "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xB9\xFD\xB3\xCC\xD6\xD0\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE8\xBF\x87\xE7\xA8\x8B\xE4\xB8\xAD\xE5\x87\xBA"
     "\xE7\x8E\xB0\xE9\x94\x99\xE8\xAF\xAF\xE3\x80\x82",
     "an error occurred while preparing to encrypt"},
    // 没有传入解密源文件数据。
    {MessageId::DecryptNoSource,
     "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
     "\xE6\xB2\xA1\xE6\x9C\x89\xE4\xBC\xA0\xE5\x85\xA5\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6"
     "\xE6\x95\xB0\xE6\x8D\xAE\xE3\x80\x82",
     "no data to decrypt"},
    // 解密源文件时校验码检查不一致。
    {MessageId::DecryptChecksum,
     "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6"
     "\xC2\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE6\xA0\xA1\xE9\xAA\x8C\xE7\xA0\x81"
     "\xE6\xA3\x80\xE6\x9F\xA5\xE4\xB8\x8D\xE4\xB8\x80\xE8\x87\xB4\xE3\x80\x82",
     "checksum mismatch"},
    // 解密源文件时失败。
    {MessageId::DecryptFailed, "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xE3\x80\x82",
     "decrypting failed"},
    // 解密源文件时失败，解密输出数据为空。
    {MessageId::DecryptOutputEmpty,
     "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBD\xE2\xC3\xDC\xCA\xE4\xB3\xF6\xCA"
     "\xFD\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
     "\xE8\xA7\xA3\xE5\xAF\x86\xE8\xBE\x93\xE5\x87\xBA\xE6\x95\xB0\xE6\x8D\xAE\xE4\xB8\xBA\xE7\xA9\xBA\xE3\x80\x82",
     "decrypting failed, the decrypted output is empty"},
    // 解密源文件时失败，加密输出数据读取错误。
    // It says "encrypted output"; the output read back is the decrypted one.
    {MessageId::DecryptOutputUnreadable,
     "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA"
     "\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
     "\xE5\x8A\xA0\xE5\xAF\x86\xE8\xBE\x93\xE5\x87\xBA\xE6\x95\xB0\xE6\x8D\xAE\xE8\xAF\xBB\xE5\x8F\x96\xE9\x94\x99"
     "\xE8\xAF\xAF\xE3\x80\x82",
     "decrypting failed, the output could not be read"},
    // 解密源文件时出现错误。
    {MessageId::DecryptError,
     "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\x87\xBA\xE7\x8E\xB0\xE9\x94\x99"
     "\xE8\xAF\xAF\xE3\x80\x82",
     "an error occurred while decrypting"},
}};

// Whether `rows` hold one row for each enumerator of their key, in order: the key of row i is
// i, and the last row's is `last`.
template <class Rows, class Key, class KeyOf>
constexpr bool OneRowEach(const Rows& rows, Key last, KeyOf keyOf) {
    std::size_t i = 0;
    for (const auto& row : rows)
        if (static_cast<std::size_t>(keyOf(row)) != i++) return false;
    return i == static_cast<std::size_t>(last) + 1;
}

static_assert(OneRowEach(kMessages, MessageId::DecryptError, [](const MessageText& m) { return m.id; }),
              "one row of kMessages for each MessageId, in order");

struct ResultText {
    ResultCode code;
    const char* description;
};

constexpr ResultText kResults[] = {
    {ResultCode::Ok, "success"},
    {ResultCode::Failed, "failed"},
    {ResultCode::IoError, "input/output error"},
    {ResultCode::OutOfMemory, "out of memory"},
    {ResultCode::ChecksumMismatch, "checksum mismatch"},
    {ResultCode::InvalidArgument, "invalid argument"},
    {ResultCode::InternalError, "internal error"},
    {ResultCode::Cancelled, "cancelled"},
};
static_assert(OneRowEach(kResults, ResultCode::Cancelled, [](const ResultText& r) { return r.code; }),
              "one row of kResults for each ResultCode, in order");

using P = filecipher::FileProblem;
using enum LineSubject;
// clang-format off
constexpr ProblemWording kWordings[] = {
    {P::SourceMissing,         Source,      "{cause}"},
    {P::SourceIsFolder,        Source,      "Is a directory{recurse}"},
    {P::SourceNotRegular,      Source,      "Is not a regular file"},
    {P::SourceIsLink,          Source,      "is a symbolic link; --delete-source would leave the file it names"},
    {P::SameFile,              Job,         "the source and the destination are the same file (leave out DEST to work "
                                            "in place)"},
    {P::Busy,                  Source,      "in use by another job of this run"},
    {P::DestinationIsFolder,   Destination, "Is a directory{outdir}"},
    {P::DestinationNotRegular, Destination, "Is not a regular file (a FIFO, a device or a socket): nothing written"},
    {P::DanglingLink,          Destination, "is a symbolic link to a missing file"},
    {P::DestinationReadOnly,   Destination, "Read-only file: it cannot be replaced"},
    {P::DestinationExists,     Destination, "exists; kept (--no-clobber)"},
    {P::NoFolder,              Destination, "cannot create the folder {folder}: {cause}"},
    {P::NoOutput,              Destination, "cannot create the result in {folder}: {cause}"},
    {P::NotReplaced,           Destination, "cannot be replaced: {cause}; nothing written",
                                            "cannot be replaced: {cause}; the {done} file is {kept}"},
    {P::SourceChanged,         Source,      "changed while it was being {done}; kept, and nothing written",
                                            "changed while it was being {done}; left as it was"},
    {P::NotDeleted,            Source,      "{done} into {dest}, but not deleted: {cause}"},
    {P::Cancelled,             Source,      "cancelled; nothing written"},
    {P::NotRead,               Source,      "reading: {cause}"},
    {P::NotWritten,            Destination, "writing the result: {cause}"},
};
// clang-format on
static_assert(OneRowEach(kWordings, P::NotWritten, [](const ProblemWording& w) { return w.problem; }),
              "one row of kWordings for each FileProblem, in order");

struct JobWords {
    JobText text;
    std::string_view words;
};

// clang-format off
constexpr JobWords kJobWords[] = {
    {JobText::OutDirOverItself,      "--out-dir would write over the file itself (use --in-place)"},
    {JobText::ReadOnlyInPlace,       "Read-only file: it cannot be replaced by its result"},
    {JobText::LinksInPlace,          "has {links} hard links: in place, the other names would keep the old bytes "
                                     "(--break-links to do it all the same)"},
    {JobText::DoneInThisRun,         "already {done} in this run"},
    {JobText::WrittenInThisRun,      "{dest} was written in this run, from {by}"},
    {JobText::NameMissesCodePage,    "this name does not come through code page {cp} unchanged, so the library "
                                     "would miss the file under --codepage {cp}"},
    {JobText::LinksDeleteSource,     "has {links} hard links: --delete-source would leave the file under the other "
                                     "names (--break-links to do it all the same)"},
    {JobText::OutOfMemory,           "failed: out of memory"},
    {JobText::Failed,                "failed"},
    {JobText::InUse,                 "in use by another process"},
    {JobText::ChangedBeforeDeletion, "it changed while it was being {done}"},
    {JobText::StillThere,            "still there after the system reported it deleted"},
    {JobText::KeptNowhere,           "gone"},
    {JobText::UseOutDir,             " (use --out-dir to write into it)"},
    {JobText::UseRecursive,          " (use -r)"},
    {JobText::UseRecursiveForm,      " (use -r with --in-place or --out-dir)"},
    {JobText::NotCarried,            "the result could not keep {item}"},
    {JobText::MadeFolder,            "created folder {folder}"},
};
// clang-format on
static_assert(OneRowEach(kJobWords, JobText::MadeFolder, [](const JobWords& w) { return w.text; }),
              "one row of kJobWords for each JobText, in order");

// Whether every "{...}" of `text` names a field of the table in messages.h, and every brace
// belongs to one.
constexpr bool KnownFields(std::string_view text) {
    constexpr std::string_view kFields[] = {"cause",   "folder", "done", "dest", "kept", "outdir",
                                            "recurse", "links",  "by",   "cp",   "item"};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}') return false;
        if (text[i] != '{') continue;
        const std::size_t close = text.find('}', i);
        if (close == std::string_view::npos) return false;
        const std::string_view field = text.substr(i + 1, close - i - 1);
        if (std::find(std::begin(kFields), std::end(kFields), field) == std::end(kFields)) return false;
        i = close;
    }
    return true;
}

constexpr bool EveryFieldKnown() {
    for (const ProblemWording& w : kWordings)
        if (!KnownFields(w.text) || !KnownFields(w.inPlace)) return false;
    for (const JobWords& w : kJobWords)
        if (!KnownFields(w.words)) return false;
    return true;
}
static_assert(EveryFieldKnown(), "every field of the tool's words is one that FillIn's callers fill");

}  // namespace

const MessageText& TextOf(MessageId id) noexcept { return kMessages[static_cast<std::size_t>(id)]; }

const MessageText* FindMessage(std::string_view cp936) noexcept {
    for (const MessageText& m : kMessages)
        if (cp936 == m.cp936) return &m;
    return nullptr;
}

const char* DescriptionOf(int code) noexcept {
    if (code < 0 || static_cast<std::size_t>(code) >= std::size(kResults)) return "unknown result";
    return kResults[static_cast<std::size_t>(code)].description;
}

const ProblemWording& WordingOf(filecipher::FileProblem problem) noexcept {
    return kWordings[static_cast<std::size_t>(problem)];
}

std::string_view WordsOf(JobText text) noexcept { return kJobWords[static_cast<std::size_t>(text)].words; }

std::string FillIn(std::string_view text, const std::function<std::string(std::string_view field)>& value) {
    std::string filled;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t open = text.find('{', i);
        filled.append(text.substr(i, open - i));
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) {  // no field: the rest as it is
            filled.append(text.substr(open));
            break;
        }
        filled += value(text.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    return filled;
}

}  // namespace vexo
