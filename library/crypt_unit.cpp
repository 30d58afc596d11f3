#include "library/crypt_unit.h"

#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "filecipher/file_des.h"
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

// The sources that running operations of this process will delete or replace. A second such
// operation on a file that one holds fails at once, touching nothing: two in-place calls on one
// file would otherwise race, each answering true with the file encrypted only once, or share a
// temporary name within one millisecond and replace the file with the other's empty output.
//
// A file is claimed by its name first, before anything looks at it (on Windows even a query of
// its identity opens it, and a file that is open elsewhere cannot be replaced), then by its
// identity, whatever its spelling. An identity is freed when the file is replaced or deleted,
// and the system may give it to a new file before the claimant has returned; so a claim on the
// same identity counts while the claimant's path still names that identity, or names a file
// whose identity cannot be read at the moment.
class SourceClaims {
public:
    struct Claimant {
        std::string path;
        std::optional<platform::FileId> id;
    };
    using Token = std::list<Claimant>::iterator;

    // Nothing when a claim on the same name counts already.
    std::optional<Token> Claim(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const Claimant& c : claims_)
            if (c.path == path) return std::nullopt;
        return claims_.insert(claims_.end(), Claimant{path, std::nullopt});
    }
    // Adds the identity to a claim; false when a claim on the same identity counts already.
    bool Identify(Token token, const std::optional<platform::FileId>& id) {
        if (!id) return true;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = claims_.begin(); it != claims_.end(); ++it) {
            if (it == token || !it->id || !(*it->id == *id)) continue;
            // A claimant whose path is gone has given its identity up: deleting its file freed
            // it. One whose path is there counts unless that path now names another file.
            const auto now = platform::GetFileId(it->path);
            if (now ? *now == *it->id : platform::FileExists(it->path)) return false;
        }
        token->id = id;
        return true;
    }
    void Release(Token token) noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        claims_.erase(token);
    }

private:
    std::mutex mutex_;
    std::list<Claimant> claims_;
};

SourceClaims& Claims() {
    static SourceClaims claims;
    return claims;
}

// Holds a claim for its lifetime; held() false when the file was claimed already.
class SourceClaim {
public:
    explicit SourceClaim(const std::string& path) : token_(Claims().Claim(path)) {}
    ~SourceClaim() {
        if (token_) Claims().Release(*token_);
    }
    SourceClaim(const SourceClaim&) = delete;
    SourceClaim& operator=(const SourceClaim&) = delete;
    bool held() const { return token_.has_value(); }
    bool Identify(const std::optional<platform::FileId>& id) { return Claims().Identify(*token_, id); }

private:
    std::optional<SourceClaims::Token> token_;
};

bool FileOperation(const char* Source, const char* Destination, const char* Key, bool DeleteSource, bool encrypt,
                   filecipher::FileReport* report, const filecipher::JobOptions& options) {
    using filecipher::FileProblem;
    using platform::Condition;
    if (report) *report = {};
    const auto refuse = [&](FileProblem problem, std::uint32_t code, const std::string& path) {
        if (report) report->failure = filecipher::FileFailure{problem, code, path, {}};
        platform::SetLastErrorCode(code);
        return false;
    };
    const std::string S = Source ? Source : "";
    const std::string D = Destination ? Destination : "";
    if (S == D && !DeleteSource) return refuse(FileProblem::SameFile, platform::ErrorCodeOf(Condition::SameFile), D);
    // Claimed by its name before anything looks at it: on Windows even a look opens the file,
    // and a file open anywhere cannot be replaced.
    std::optional<SourceClaim> claim;
    if (DeleteSource) {
        claim.emplace(S);
        if (!claim->held()) return refuse(FileProblem::Busy, platform::ErrorCodeOf(Condition::InUse), S);
    }
    // Without a source there is no job, and no reason to touch whatever stands at the
    // destination.
    const platform::PathStatus from = platform::StatPath(S);
    if (from.kind != platform::FileKind::Regular) {
        if (from.kind == platform::FileKind::Missing) return refuse(FileProblem::SourceMissing, from.error, S);
        const bool folder = from.kind == platform::FileKind::Directory;
        return refuse(folder ? FileProblem::SourceIsFolder : FileProblem::SourceNotRegular,
                      platform::ErrorCodeOf(folder ? Condition::IsFolder : Condition::NotRegular), S);
    }
    // Another spelling of the same file counts as the same string.
    bool same = S == D;
    if (!same) {
        const platform::PathStatus to = platform::StatPath(D);
        same = to.kind != platform::FileKind::Missing && to.id == from.id;
    }
    if (same && !DeleteSource) return refuse(FileProblem::SameFile, platform::ErrorCodeOf(Condition::SameFile), D);
    if (claim && !claim->Identify(from.id)) return refuse(FileProblem::Busy, platform::ErrorCodeOf(Condition::InUse), S);

    // In place the result replaces the source; otherwise it replaces the destination, and the
    // source is deleted afterwards on request. Either way the job puts its result in place
    // only when it is complete and on disk.
    using filecipher::SourceAfter;
    const SourceAfter after = same ? SourceAfter::Replaced : DeleteSource ? SourceAfter::Deleted : SourceAfter::Kept;
    const char* key = Key ? Key : "";
    const std::string& dest = same ? S : D;
    return encrypt ? filecipher::EncryptFileTo(S.c_str(), dest.c_str(), key, after, report, options)
                   : filecipher::DecryptFileTo(S.c_str(), dest.c_str(), key, after, report, options);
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
