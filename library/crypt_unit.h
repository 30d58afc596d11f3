// The library's four operations, in C++ form. The DLL's exports (library/dll/) translate the
// host's calling conventions and strings to these and catch everything; the command-line tool
// and the native C++ interface call them directly.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace vexo {

using ByteString = std::string;  // length-counted, any byte values, zero included

// Encrypts the file Source into Destination, or in place when both are the same file, and
// deletes the source on request. Paths and key are 8-bit strings in the ANSI code page (a null
// pointer reads as empty). Answers false on every refusal and failure, after removing the
// output a failed job left (never a file that is the source). A missing source touches nothing:
// an existing destination stays as it was.
//
//   | Source, Destination        | DeleteSource | does                                         |
//   |----------------------------|--------------|----------------------------------------------|
//   | the same file              | false        | nothing; false                               |
//   | the same file              | true         | in place: result into a temporary file beside |
//   |                            |              | it, flushed, then atomically replacing it     |
//   | different files            | false        | Destination := result                        |
//   | different files            | true         | Destination := result (flushed), then Source  |
//   |                            |              | deleted; false if that deletion fails         |
//
// "The same file" is the same string or the same file identity (another letter case, a
// relative path, a link). While an operation that deletes or replaces its source runs, a second
// such operation on the same source in this process answers false at once, touching nothing.
// In place, the result takes the source's permissions before it replaces it; when that copy
// fails the answer is false and the result stays under the temporary name. Errors of the running job (a file that cannot be opened or read, a
// short write, memory exhausted) raise: PlatformError or std::bad_alloc; the exports catch them.
bool CommonEncryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource);
bool CommonDecryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource);

// The temporary name of an in-place operation on Destination: the folder part of Destination
// (up to and including its last path delimiter), "tmp_", the 17-digit stamp yyyyMMddhhmmsszzz
// of `when`, "_" and the file-name part. Always 22 characters longer than Destination.
std::string TemporaryName(const std::string& Destination, const platform::LocalTime& when);

// The 17 digits of the stamp: year, month, day, hour (00-23), minute, second, millisecond.
std::string Stamp(const platform::LocalTime& when);

// Encrypts a configuration string: Output := 32 uppercase hex digits of the MD5 of the cipher
// bytes, followed by the cipher bytes (the encrypted file layout of Source under Key). Only the
// bytes of Key before its first zero byte count. Answers true and sets Output, or false and
// sets ErrorMessage to a code page 936 message. Never raises.
bool GetEncryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output, ByteString& ErrorMessage) noexcept;

// Decrypts an encrypted configuration string. Answers 1 and sets Output; 0 or -1 (checksum
// mismatch) and sets ErrorMessage. Never raises.
std::int32_t GetDecryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output, ByteString& ErrorMessage) noexcept;

}  // namespace vexo
