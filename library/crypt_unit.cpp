/*
 * Turns calls for files, configuration strings, memory blocks and streams into work for the block
 * cipher and MD5. An encrypted configuration string is built as cipher first, then the digest of
 * that cipher put in front; decryption goes the other way, with CheckCfg passing the string before
 * the key is used. The configuration functions are noexcept: they catch what the lower layers
 * throw and answer a status with a message id, which GetEncryptCfg and GetDecryptCfg turn into
 * plain return values and message bytes.
 */
#include "library/crypt_unit.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "filecipher/block_loop.h"
#include "library/source_claims.h"
#include "md5/wmd5.h"

namespace vexo {

namespace {

bool FileOperation(const char* Source, const char* Destination, const char* Key, bool DeleteSource, bool encrypt,
                   filecipher::FileReport* report, const filecipher::JobOptions& options) {
    PlannedFileJob job(Source, Destination, DeleteSource);
    return job.Run(Key, encrypt, report, options);
}

using filecipher::CipherMode;
using filecipher::KeyTextOf;

// The digest covers the cipher bytes, not the plain text, which is why CheckCfg can recompute it
// without a key.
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

namespace {

constexpr CfgResult Failed(MessageId message) { return {CfgStatus::Failure, message}; }

// Sets a message's code page 936 bytes without letting a failed allocation escape a noexcept
// operation.
void SetMessage(ByteString& target, MessageId message) noexcept {
    // When the copy fails, the message is lost but the caller still gets its failure code.
    try {
        target = TextOf(message).cp936;
    } catch (...) {
    }
}

}  // namespace

CfgResult EncryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output) noexcept {
    if (Source.empty()) return Failed(MessageId::EncryptNoSource);
    // The result, 32 digits and the cipher bytes, must be a ByteString too.
    if (Source.size() > kMaxByteString - 32) return Failed(MessageId::EncryptError);
    std::u16string keyText;
    // Key conversion has its own try block so that its failure gives a different message from a
    // failure of the encryption itself.
    try {
        keyText = KeyTextOf(Key);
    } catch (...) {
        return Failed(MessageId::EncryptPrepareError);
    }
    try {
        const ByteString cipher = filecipher::CipherBytes(Source, keyText, CipherMode::Encrypt);
        // Five source bytes give 32 + 5 = 37 here. The string is completed in a local and swapped
        // in last, so a throw on the way leaves Output as it was.
        ByteString result = Checksum(cipher);
        result += cipher;
        Output.swap(result);
        return {};
    } catch (...) {
        return Failed(MessageId::EncryptError);
    }
}

CfgResult DecryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output) noexcept {
    // Success here also guarantees at least 32 bytes, so substr(32) below stays in range: 40 bytes
    // leave a payload of 8, exactly 32 leave none.
    if (const CfgResult check = CheckCfg(Source); check.status != CfgStatus::Success) return check;
    ByteString payload;
    std::u16string keyText;
    try {
        payload = Source.substr(32);
        // The checksum of nothing matches, but there is nothing to decrypt.
        if (payload.empty()) return Failed(MessageId::DecryptFailed);
        keyText = KeyTextOf(Key);
    } catch (...) {
        return Failed(MessageId::DecryptError);
    }
    try {
        ByteString plain = filecipher::CipherBytes(payload, keyText, CipherMode::Decrypt);
        Output.swap(plain);
        return {};
    } catch (...) {
        return Failed(MessageId::DecryptError);
    }
}

CfgResult CheckCfg(std::string_view Source) noexcept {
    if (Source.empty()) return Failed(MessageId::DecryptNoSource);
    if (Source.size() > kMaxByteString) return Failed(MessageId::DecryptError);
    const CfgResult mismatch{CfgStatus::ChecksumMismatch, MessageId::DecryptChecksum};
    // Without this test a shorter source would make substr(32) throw and be answered as
    // DecryptError instead of a mismatch.
    if (Source.size() < 32) return mismatch;
    try {
        // Exact comparison: lowercase digits do not match.
        if (Checksum(ByteString(Source.substr(32))) != Source.substr(0, 32)) return mismatch;
    } catch (...) {
        return Failed(MessageId::DecryptError);
    }
    return {};
}

// Not noexcept: an exception from KeyTextOf reaches the caller, and before CipherSpan has started
// on Data.
void CipherBytesInPlace(void* Data, std::size_t Size, const ByteString& Key, bool Encrypt) {
    filecipher::CipherSpan(static_cast<std::uint8_t*>(Data), Size, KeyTextOf(Key),
                           Encrypt ? CipherMode::Encrypt : CipherMode::Decrypt);
}

CipherStream::CipherStream(const ByteString& Key, bool Encrypt)
    : Stream(std::make_unique<filecipher::BlockStream>(KeyTextOf(Key),
                                                       Encrypt ? CipherMode::Encrypt : CipherMode::Decrypt)) {}

// Defaulted here because destroying the owned BlockStream needs its complete type.
CipherStream::~CipherStream() = default;

std::size_t CipherStream::UpdateSize(std::size_t size) const { return Stream->UpdateSize(size); }

// No capacity is passed, so the caller must make room at `out` beforehand; UpdateSize answers for
// the same `size`.
std::size_t CipherStream::Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    return Stream->Update(in, size, out);
}

std::size_t CipherStream::FinishSize() const { return Stream->FinishSize(); }

std::size_t CipherStream::Finish(std::uint8_t* out) { return Stream->Finish(out); }

ByteString BytesToHex(std::string_view Bytes) { return md5::BytesToHex(Bytes); }

// ErrorMessage is written only on failure; after success it still holds whatever the caller had in
// it.
bool GetEncryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                   ByteString& ErrorMessage) noexcept {
    const CfgResult r = EncryptCfg(Source, Key, Output);
    if (r.status == CfgStatus::Success) return true;
    SetMessage(ErrorMessage, r.message);
    return false;
}

// Compare the answer with 1, since a mismatch is non-zero too: a 20-byte source gives -1, an empty
// one 0.
std::int32_t GetDecryptCfg(const ByteString& Source, const ByteString& Key, ByteString& Output,
                           ByteString& ErrorMessage) noexcept {
    const CfgResult r = DecryptCfg(Source, Key, Output);
    if (r.status == CfgStatus::Success) return 1;
    SetMessage(ErrorMessage, r.message);
    return r.status == CfgStatus::ChecksumMismatch ? -1 : 0;
}

}  // namespace vexo
