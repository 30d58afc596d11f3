// The library's four operations in C++ form (CommonEncryptFile, CommonDecryptFile and the
// configuration-string operations), and what the DLL's exports, the C interface and the tool
// take from the library beside them: the bytes and stream forms of the cipher, the checksum's
// hexadecimal form. The DLL's exports (library/dll/) translate the host's calling conventions
// and strings to these and catch everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filecipher/file_report.h"
#include "filecipher/job_options.h"
#include "library/messages.h"

namespace vexo {

namespace filecipher {
class BlockStream;
}

// A length-counted 8-bit string that may hold any byte, zero included: configuration strings,
// keys and messages.
using ByteString = std::string;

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
// write, memory exhausted) raise: PlatformError or std::bad_alloc; the exports catch them. Why
// an answer is false, with the system's error code, is in `report` when it is given; the
// thread's last error is left alone (the DLL's exports and the C interface set it from there).
//
// `options` (filecipher/job_options.h): threads for a large file's blocks (the DLL's exports
// always run on the caller's thread alone), a progress callback, a cancel flag.
bool CommonEncryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource,
                       filecipher::FileReport* report = nullptr, const filecipher::JobOptions& options = {});
bool CommonDecryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource,
                       filecipher::FileReport* report = nullptr, const filecipher::JobOptions& options = {});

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

// Enciphers (Encrypt) or deciphers bytes in pieces of any length into the encrypted file
// layout: whole blocks come out as they complete, the last 0 to 7 bytes are held back until
// Finish copies them unchanged, so that the pieces of one run together give what
// CipherBytesInPlace gives their concatenation. The key as for EncryptCfg.
class CipherStream {
public:
    // Raises std::bad_alloc.
    CipherStream(const ByteString& Key, bool Encrypt);
    ~CipherStream();
    CipherStream(const CipherStream&) = delete;
    CipherStream& operator=(const CipherStream&) = delete;

    // The bytes that Update of `size` more bytes writes: the whole blocks they complete. `size`
    // must leave room for the held bytes (size <= SIZE_MAX - FinishSize()).
    std::size_t UpdateSize(std::size_t size) const;
    // Takes `size` bytes at `in` and writes UpdateSize(size) bytes at `out`, which must not
    // overlap `in`, or be `in` itself while nothing is held (FinishSize() 0). Answers the bytes
    // written. Raises std::bad_alloc.
    std::size_t Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
    // The bytes held back, which Finish writes.
    std::size_t FinishSize() const;
    // Writes the held bytes at `out` unchanged and starts a new run. Answers the bytes written.
    std::size_t Finish(std::uint8_t* out);

private:
    std::unique_ptr<filecipher::BlockStream> Stream;
};

// Two uppercase hexadecimal digits per byte, the high half first: the text form of a
// configuration string's checksum, for any bytes.
ByteString BytesToHex(std::string_view Bytes);

// EncryptCfg in the DLL's terms: true and Output set, or false and ErrorMessage set to the
// message's code page 936 bytes. Never raises.
bool GetEncryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                   ByteString& ErrorMessage) noexcept;

// DecryptCfg in the DLL's terms: 1 and Output set; 0, or -1 for a checksum mismatch, and
// ErrorMessage set to the message's code page 936 bytes. Never raises.
std::int32_t GetDecryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                           ByteString& ErrorMessage) noexcept;

}  // namespace vexo
