// The product's text table: every fixed text that the DLL, the C interface and the tool give,
// one row for each enumerator of the enum that keys it, each table checked complete and in
// order at compile time (messages.cpp). A new text is an enumerator and its row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "filecipher/file_report.h"

namespace vexo {

// --- The configuration-string messages --------------------------------------------------------
// Each in code page 936 (what VexoCryptFile.dll hands the host as ErrorMessage), in UTF-8 (what
// vexo_message_utf8 answers) and in English (what the tool prints beside it, or alone on a
// terminal that cannot show the Chinese text). The set is the format's whole, the messages that
// this library never gives (it stages no files) too, so that another source's messages translate.

enum class MessageId : std::uint8_t {
    EncryptNoSource,          // 没有传入加密源文件数据。
    EncryptFailed,            // 加密源文件时失败。
    EncryptOutputEmpty,       // 加密源文件时失败，加密输出数据为空。
    EncryptOutputUnreadable,  // 加密源文件时失败，加密输出数据读取错误。
    EncryptError,             // 加密源文件时出现错误。
    EncryptPrepareError,      // 加密源文件过程中出现错误。
    DecryptNoSource,          // 没有传入解密源文件数据。
    DecryptChecksum,          // 解密源文件时校验码检查不一致。
    DecryptFailed,            // 解密源文件时失败。
    DecryptOutputEmpty,       // 解密源文件时失败，解密输出数据为空。
    DecryptOutputUnreadable,  // 解密源文件时失败，加密输出数据读取错误。
    DecryptError,             // 解密源文件时出现错误。
};

// One message in its three renderings; each a static zero-terminated string.
struct MessageText {
    MessageId id;
    const char* cp936;
    const char* utf8;
    const char* english;
};

// The row of `id`.
const MessageText& TextOf(MessageId id) noexcept;

// The message whose code page 936 bytes are exactly `cp936` (no prefix, nothing more), or null.
const MessageText* FindMessage(std::string_view cp936) noexcept;

// --- The C interface's result codes -----------------------------------------------------------
// Those of vexo_result (include/vexocrypt.h), with its values: capi/vexocrypt.cpp checks each.

enum class ResultCode : int {
    Ok,
    Failed,
    IoError,
    OutOfMemory,
    ChecksumMismatch,
    InvalidArgument,
    InternalError,
    Cancelled,
};

// The short English description of the result code `code` (vexo_result_string): a static
// string, "unknown result" for a number that is no ResultCode.
const char* DescriptionOf(int code) noexcept;

// --- The tool's words about a file job --------------------------------------------------------
// A failure is the line "vexocrypt: FILE: TEXT", FILE the one of the job's files that it
// concerns and TEXT a row below with its fields filled in (FillIn):
//
//   | field     | stands for                                                             |
//   |-----------|------------------------------------------------------------------------|
//   | {cause}   | the system's reason, or the job's own (JobText::InUse, ...)            |
//   | {folder}  | the folder concerned                                                   |
//   | {done}    | "encrypted" or "decrypted"                                             |
//   | {dest}    | the job's DEST                                                         |
//   | {kept}    | in place: the name that the complete result stays under, or KeptNowhere |
//   | {outdir}  | JobText::UseOutDir, or nothing under --out-dir                         |
//   | {recurse} | JobText::UseRecursive, or UseRecursiveForm for the forms for one file  |
//   | {links}   | the number of the file's hard links                                    |
//   | {by}      | the source that an earlier job of the run wrote the file from          |
//   | {cp}      | the number of --codepage                                               |
//   | {item}    | what a result could not take over of its file (its owner, say)         |

// The file that a line names.
enum class LineSubject {
    Source,       // SOURCE (in place: FILE)
    Destination,  // DEST (in place: FILE)
    Job,          // "encrypt SOURCE -> DEST"
};

// The words for a job that the library refused, or that failed while it ran.
struct ProblemWording {
    filecipher::FileProblem problem;
    LineSubject subject;
    std::string_view text;
    std::string_view inPlace = {};  // in place, when it differs: said of SOURCE
};

// The row of `problem`.
const ProblemWording& WordingOf(filecipher::FileProblem problem) noexcept;

// The tool's own words about a job: its refusals before the library runs, the causes that it
// gives for some codes, the parts of other rows' fields, and its notes beside a job's outcome.
enum class JobText {
    OutDirOverItself,       // --out-dir and a DEST that is SOURCE under another name
    ReadOnlyInPlace,        // in place, a read-only file
    LinksInPlace,           // in place, a file with other hard links, without --break-links
    DoneInThisRun,          // in place, a file that an earlier job of the run wrote
    WrittenInThisRun,       // a DEST that an earlier job of the run wrote
    NameMissesCodePage,     // --codepage, and a name that its round trip changes
    LinksDeleteSource,      // --delete-source, a SOURCE with other hard links
    OutOfMemory,            // the job ran out of memory
    Failed,                 // the library answered false and said nothing more
    InUse,                  // {cause}: the file is held by another process
    ChangedBeforeDeletion,  // {cause} of NotDeleted: the source changed after it was read
    StillThere,             // {cause} of NotDeleted: the system reported it deleted
    KeptNowhere,            // {kept}: the complete result is gone too
    UseOutDir,              // {outdir}
    UseRecursive,           // {recurse}, the forms for several files
    UseRecursiveForm,       // {recurse}, the forms for one file
    NotCarried,             // a warning: what the result could not take over
    MadeFolder,             // a note: the job made DEST's folder
};

// The text of `text`.
std::string_view WordsOf(JobText text) noexcept;

// `text` with each {field} replaced by value(field) (the fields of the table above), the rest
// unchanged.
std::string FillIn(std::string_view text, const std::function<std::string(std::string_view field)>& value);

}  // namespace vexo
