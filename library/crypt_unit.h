// The library's four operations, in C++ form. The DLL's exports (library/dll/) translate the
// host's calling conventions and strings to these and catch everything; the command-line tool
// and the native C++ interface call them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filecipher/file_report.h"
#include "filecipher/job_options.h"
#include "library/messages.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo {

namespace filecipher {
class BlockStream;
}

using ByteString = std::string;  // length-counted, any byte values, zero included

// Encrypts the file Source into Destination, or in place when both are the same file, and
// deletes the source on request. Paths and key are 8-bit strings in the ANSI code page (a null
// pointer reads as empty).
//
//   | Source, Destination        | DeleteSource | does                                         |
//   |----------------------------|--------------|----------------------------------------------|
//   | the same file              | false        | nothing; false                               |
//   | the same file              | true         | in place: the result replaces the source      |
//   | different files            | false        | the result replaces Destination              |
//   | different files            | true         | the result replaces Destination, then Source  |
//   |                            |              | is deleted; false if that deletion fails      |
//
// The result is written into a new file beside the file it replaces (filecipher::OutputFile),
// flushed, and put in place in one atomic step; so a call that answers false, or is
// interrupted, destroys nothing: the source unchanged, an existing destination unchanged, no
// partial output anywhere. Only two false answers leave a complete result: in place when the
// source cannot be replaced (read-only, say: the result stays under its temporary name), and
// with DeleteSource when the source cannot be deleted (the result is at Destination).
//
// "The same file" is the same string or the same file identity (another letter case, a
// relative path, a link). Links are followed: in place on a symbolic link replaces the file it
// names, and a Destination that is a link receives the result in the file it names; one to
// nothing is refused, as is a Destination that is a folder, a FIFO, a device or a socket, and
// a read-only Destination. In place, the result takes the source's owner and group (where the
// caller may), extended attributes (POSIX ACLs among them) and permission bits, without
// set-user-ID and set-group-ID when it cannot keep the owner or group; report->notCarried
// lists what it could not take. A file with several hard links keeps its old bytes under its
// other names when it is replaced in place, and with DeleteSource only the name Source is
// deleted. A Destination that existed keeps its permission bits; a new one gets those of the
// source without the umask, as cp gives its copy (never set-user-ID or set-group-ID).
//
// With DeleteSource, a Source whose name is a symbolic link is refused before anything is
// written (FileProblem::SourceIsLink): deleting the link would leave the file it names. A
// source to be replaced or deleted is looked at again, on the job's hold of it, before its
// result replaces anything and before it is deleted: one that another program wrote to
// meanwhile stays as it is, and the answer is false (SourceChanged; NotDeleted once the
// destination holds the result). A deletion counts once the name no longer leads to the file
// (NotDeleted otherwise).
//
// While an operation that deletes or replaces its source runs, a second such operation on the
// same source in this process answers false at once (Busy), touching nothing; a job of another
// process fails to open the source, which the running one holds without sharing until after
// the replacement. Errors of the running job (a file that cannot be opened or read, a short
// write, memory exhausted) raise: PlatformError or std::bad_alloc; the exports catch them. A
// false answer sets the system's last error code and, when `report` is given, says why there.
//
// `options` (filecipher/job_options.h): threads for a large file's blocks (the DLL's exports
// always run on the caller's thread alone), a progress callback, a cancel flag.
bool CommonEncryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource,
                       filecipher::FileReport* report = nullptr, const filecipher::JobOptions& options = {});
bool CommonDecryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource,
                       filecipher::FileReport* report = nullptr, const filecipher::JobOptions& options = {});

// The temporary name of an in-place operation on a destination, and the 17-digit stamp in it
// (platform/paths.h).
using platform::Stamp;
using platform::TemporaryName;

// How a configuration-string operation ended. On a failure `message` says why (library/
// messages.h renders it for each boundary); on success it means nothing.
enum class CfgStatus { Success, Failure, ChecksumMismatch };
struct CfgResult {
    CfgStatus status = CfgStatus::Success;
    MessageId message = MessageId::EncryptNoSource;
};

// The largest length of a configuration string, plain or encrypted: the host's counted strings
// carry a signed 32-bit length. Longer inputs are refused before anything is copied.
inline constexpr std::size_t kMaxByteString = 0x7FFFFFFF;

// Encrypts a configuration string: Output := 32 uppercase hex digits of the MD5 of the cipher
// bytes, followed by the cipher bytes (the encrypted file layout of Source under Key). Only the
// bytes of Key before its first zero byte count. Success sets Output; Failure leaves it as it
// was. Never raises.
CfgResult EncryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output) noexcept;

// Decrypts an encrypted configuration string: Success sets Output; Failure, or
// ChecksumMismatch when the first 32 bytes are not the checksum of the rest, leaves it as it
// was. Never raises.
CfgResult DecryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output) noexcept;

// Checks an encrypted configuration string's checksum, which covers the cipher bytes, without a
// key: Success when the first 32 bytes are the 32 uppercase hex digits of the MD5 of the rest
// (the checksum of nothing too); ChecksumMismatch otherwise (lowercase digits, fewer than 32
// bytes); Failure for an empty or an overlong Source, with DecryptCfg's message. DecryptCfg
// decrypts only what this accepts. Never raises.
CfgResult CheckCfg(std::string_view Source) noexcept;

// Enciphers (Encrypt) or deciphers the Size bytes at Data in place with the encrypted file
// layout under Key; the key as for EncryptCfg. Raises std::bad_alloc.
void CipherBytesInPlace(void* Data, std::size_t Size, const ByteString& Key, bool Encrypt);

// A stream that enciphers (Encrypt) or deciphers pieces of bytes into the encrypted file
// layout (filecipher::BlockStream); the key as for EncryptCfg. Raises std::bad_alloc.
std::unique_ptr<filecipher::BlockStream> NewBlockStream(const ByteString& Key, bool Encrypt);

// EncryptCfg in the DLL's terms: true and Output set, or false and ErrorMessage set to the
// message's code page 936 bytes. Never raises.
bool GetEncryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                   ByteString& ErrorMessage) noexcept;

// DecryptCfg in the DLL's terms: 1 and Output set; 0, or -1 for a checksum mismatch, and
// ErrorMessage set to the message's code page 936 bytes. Never raises.
std::int32_t GetDecryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                           ByteString& ErrorMessage) noexcept;

}  // namespace vexo
