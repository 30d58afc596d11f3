#include "library/crypt_unit.h"

#include <cstdio>
#include <new>

#include "filecipher/file_des.h"
#include "md5/wmd5.h"

namespace vexo {

namespace {

using filecipher::DestinationAccess;

// The fixed messages of the configuration-string operations, as code page 936 bytes.
namespace message {
// 没有传入加密源文件数据。 - no source data for encryption was passed in
constexpr char kEncryptNoSource[] = "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3";
// 加密源文件时出现错误。 - an error occurred while encrypting the source
constexpr char kEncryptError[] = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3";
// 加密源文件过程中出现错误。 - an error occurred in the course of encrypting the source
constexpr char kEncryptPrepareError[] = "\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xB9\xFD\xB3\xCC\xD6\xD0\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3";
// 没有传入解密源文件数据。 - no source data for decryption was passed in
constexpr char kDecryptNoSource[] = "\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3";
// 解密源文件时校验码检查不一致。 - decrypting, the checksum does not match
constexpr char kDecryptChecksum[] = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6\xC2\xA1\xA3";
// 解密源文件时失败。 - decrypting the source failed
constexpr char kDecryptFailed[] = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3";
// 解密源文件时出现错误。 - an error occurred while decrypting the source
constexpr char kDecryptError[] = "\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3";
}  // namespace message

// Sets a message without letting a failed allocation escape a noexcept operation.
void SetMessage(ByteString& target, const char* text) noexcept {
    try {
        target = text;
    } catch (...) {
    }
}

bool FileOperation(const char* Source, const char* Destination, const char* Key, bool DeleteSource, bool encrypt) {
    const std::string S = Source ? Source : "";
    const std::string D = Destination ? Destination : "";
    // Without a source there is no job, and no reason to touch whatever stands at the
    // destination.
    if (!platform::FileExists(S)) return false;
    // Another spelling of the same file counts as the same string.
    const bool same = S == D || filecipher::SameFile(S, D);
    if (same && !DeleteSource) return false;

    const bool inPlace = same;
    // In place, the result goes into a temporary file beside the source, private to its owner
    // until it takes the source's place.
    const std::string output = inPlace ? TemporaryName(S, platform::Now()) : D;
    const auto access = inPlace ? DestinationAccess::OwnerOnly : DestinationAccess::Normal;

    // Removes what a failed job left at the output path, which never is the source.
    auto removeOutput = [&] {
        if (platform::FileExists(output) && !filecipher::SameFile(output, S)) platform::DeleteFile(output);
    };

    bool ok;
    try {
        ok = encrypt ? filecipher::EncryptFileTo(S.c_str(), output.c_str(), Key ? Key : "", access)
                     : filecipher::DecryptFileTo(S.c_str(), output.c_str(), Key ? Key : "", access);
    } catch (...) {
        const std::uint32_t code = platform::LastErrorCode();
        removeOutput();
        platform::SetLastErrorCode(code);
        throw;
    }
    if (!ok) {
        removeOutput();
        return false;
    }
    // The job has flushed its output to disk.
    if (!inPlace) return DeleteSource ? platform::DeleteFile(S) : true;
    // One atomic step: at every instant the file holds its old or its complete new content.
    // When the replacement is refused (a read-only source), the result stays under the
    // temporary name.
    platform::CopyPermissions(S, output);
    return platform::ReplaceFile(output, S);
}

std::u16string KeyTextOf(const ByteString& Key) {
    // Handed on as a zero-terminated string: bytes after a zero byte do not count.
    return platform::AnsiToUtf16(std::string(Key.c_str()));
}

ByteString Checksum(const ByteString& cipher) {
    md5::MD5Digest digest;
    md5::MD5String(cipher, digest);
    return md5::MD5DigestToHex(digest);
}

}  // namespace

bool CommonEncryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource) {
    return FileOperation(Source, Destination, Key, DeleteSource, true);
}

bool CommonDecryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource) {
    return FileOperation(Source, Destination, Key, DeleteSource, false);
}

std::string Stamp(const platform::LocalTime& t) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return digits;
}

std::string TemporaryName(const std::string& Destination, const platform::LocalTime& when) {
    const std::size_t last = filecipher::LastDelimiter(Destination);
    const std::size_t cut = last == std::string::npos ? 0 : last + 1;
    return Destination.substr(0, cut) + "tmp_" + Stamp(when) + "_" + Destination.substr(cut);
}

bool GetEncryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                   ByteString& ErrorMessage) noexcept {
    if (Source.empty()) {
        SetMessage(ErrorMessage, message::kEncryptNoSource);
        return false;
    }
    std::u16string keyText;
    try {
        keyText = KeyTextOf(Key);
    } catch (...) {
        SetMessage(ErrorMessage, message::kEncryptPrepareError);
        return false;
    }
    try {
        const ByteString cipher = filecipher::TFileDES::CipherBytes(Source, keyText, 1);
        ByteString result = Checksum(cipher);
        result += cipher;
        Output.swap(result);
        return true;
    } catch (...) {
        SetMessage(ErrorMessage, message::kEncryptError);
        return false;
    }
}

std::int32_t GetDecryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                           ByteString& ErrorMessage) noexcept {
    if (Source.empty()) {
        SetMessage(ErrorMessage, message::kDecryptNoSource);
        return 0;
    }
    ByteString payload;
    std::u16string keyText;
    try {
        const ByteString checksum = Source.substr(0, 32);
        if (Source.size() > 32) payload = Source.substr(32);
        // Exact comparison: lowercase digits do not match.
        if (Checksum(payload) != checksum) {
            SetMessage(ErrorMessage, message::kDecryptChecksum);
            return -1;
        }
        // The checksum of nothing matches, but there is nothing to decrypt.
        if (payload.empty()) {
            SetMessage(ErrorMessage, message::kDecryptFailed);
            return 0;
        }
        keyText = KeyTextOf(Key);
    } catch (...) {
        SetMessage(ErrorMessage, message::kDecryptError);
        return 0;
    }
    try {
        ByteString plain = filecipher::TFileDES::CipherBytes(payload, keyText, 0);
        Output.swap(plain);
        return 1;
    } catch (...) {
        SetMessage(ErrorMessage, message::kDecryptError);
        return 0;
    }
}

}  // namespace vexo
