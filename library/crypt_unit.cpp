#include "library/crypt_unit.h"

#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "filecipher/file_des.h"
#include "library/source_claims.h"
#include "md5/wmd5.h"

namespace vexo {

namespace {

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

// The largest length of a ByteString: the host's counted strings carry a signed 32-bit length.
// Longer inputs are refused before anything is copied.
constexpr std::size_t kMaxByteString = 0x7FFFFFFF;

// Sets a message without letting a failed allocation escape a noexcept operation.
void SetMessage(ByteString& target, const char* text) noexcept {
    try {
        target = text;
    } catch (...) {
    }
}

bool FileOperation(const char* Source, const char* Destination, const char* Key, bool DeleteSource, bool encrypt,
                   filecipher::FileReport* report, const filecipher::JobOptions& options) {
    PlannedFileJob job(Source, Destination, DeleteSource);
    return job.Run(Key, encrypt, report, options);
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

bool CommonEncryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource,
                       filecipher::FileReport* report, const filecipher::JobOptions& options) {
    return FileOperation(Source, Destination, Key, DeleteSource, true, report, options);
}

bool CommonDecryptFile(const char* Source, const char* Destination, const char* Key, bool DeleteSource,
                       filecipher::FileReport* report, const filecipher::JobOptions& options) {
    return FileOperation(Source, Destination, Key, DeleteSource, false, report, options);
}

std::string Stamp(const platform::LocalTime& t) { return filecipher::Stamp(t); }

std::string TemporaryName(const std::string& Destination, const platform::LocalTime& when) {
    return filecipher::TemporaryName(Destination, when);
}

bool GetEncryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                   ByteString& ErrorMessage) noexcept {
    if (Source.empty()) {
        SetMessage(ErrorMessage, message::kEncryptNoSource);
        return false;
    }
    // The result, 32 digits and the cipher bytes, must be a ByteString too.
    if (Source.size() > kMaxByteString - 32) {
        SetMessage(ErrorMessage, message::kEncryptError);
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
    if (Source.size() > kMaxByteString) {
        SetMessage(ErrorMessage, message::kDecryptError);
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
