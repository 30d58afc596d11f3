// The C interface (include/vexocrypt.h) over the C++ operations of library/crypt_unit.h:
// argument checks, result codes, buffers of the library's own, nothing else; the messages
// come from library/messages.h. Each function runs its body in Guarded, so no exception
// crosses the interface.
#include "vexocrypt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "library/crypt_unit.h"
#include "library/messages.h"
#include "platform/paths.h"
#include "platform/platform.h"

#ifndef VEXO_VERSION_STRING
#error "the build defines VEXO_VERSION_STRING (capi/CMakeLists.txt)"
#endif
static_assert(std::string_view(VEXOCRYPT_VERSION_STRING) == VEXO_VERSION_STRING,
              "the version macros of include/vexocrypt.h are the project version of CMakeLists.txt");

static_assert(VEXO_CFG_MAX_SIZE == vexo::kMaxByteString, "the header's limit is the configuration strings' own");

// The stream of the C interface: the library's, under the header's name, and the tag that says
// it is live (kLiveStream from vexo_stream_new until vexo_stream_free wipes it).
struct vexo_stream {
    std::uint32_t tag;
    std::unique_ptr<vexo::CipherStream> core;
};

namespace {

// The tag of a live stream. Every stream function checks it first, so that a stream already
// freed, or a pointer that is no stream, is refused as long as its memory holds no live stream.
constexpr std::uint32_t kLiveStream = 0x56585354;  // "VXST"

bool Live(const vexo_stream* stream) { return stream != nullptr && stream->tag == kLiveStream; }

// No object is larger than PTRDIFF_MAX bytes: a length or capacity above it describes no memory
// (it is a negative count converted, or the -1 of a failed read) and is refused unread.
constexpr std::size_t kMaxObjectSize = PTRDIFF_MAX;

// Whether `size` bytes at `data` can be a caller's buffer: NULL only with 0, and no more bytes
// than an object has.
bool Given(const void* data, std::size_t size) { return (data != nullptr || size == 0) && size <= kMaxObjectSize; }

// The system error code behind this thread's last VEXO_IO_ERROR or VEXO_FAILED; see
// vexo_last_error.
thread_local std::uint32_t lastError = 0;

// Runs a function's body; every exception ends in a result code. Resets the thread's error code
// first, so that it describes this call only.
template <class Body>
int Guarded(Body&& body) noexcept {
    lastError = 0;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VEXO_OUT_OF_MEMORY;
    } catch (const std::length_error&) {  // more than a string or vector can take: no memory has it
        return VEXO_OUT_OF_MEMORY;
    } catch (const vexo::platform::PlatformError& e) {
        lastError = e.code();
        return VEXO_IO_ERROR;
    } catch (...) {
        return VEXO_INTERNAL_ERROR;
    }
}

// The members of vexo_file_options that a caller's struct_size covers.
bool Covers(const vexo_file_options& o, std::size_t end) { return o.struct_size >= end; }

int FileOperation(bool encrypt, const char* source, const char* destination, const char* key, int delete_source,
                  const vexo_file_options* options = nullptr) noexcept {
    lastError = 0;
    if (source == nullptr || destination == nullptr) return VEXO_INVALID_ARGUMENT;
    if (options != nullptr && options->struct_size != 0 && options->struct_size < sizeof(std::size_t))
        return VEXO_INVALID_ARGUMENT;
    return Guarded([&] {
        vexo::filecipher::JobOptions job;
        if (options != nullptr && options->struct_size != 0) {
            const vexo_file_options& o = *options;
            if (Covers(o, offsetof(vexo_file_options, threads) + sizeof o.threads))
                job.threads = o.threads;  // 0: every usable processor, as JobOptions takes it
            if (Covers(o, offsetof(vexo_file_options, context) + sizeof o.context) && o.progress != nullptr) {
                const auto callback = o.progress;
                void* const context = o.context;
                job.progress = [callback, context](std::uint64_t done, std::uint64_t total) {
                    callback(done, total, context);
                };
            }
            if (Covers(o, offsetof(vexo_file_options, cancel) + sizeof o.cancel) && o.cancel != nullptr) {
                const volatile int* const flag = o.cancel;
                job.cancelled = [flag] { return *flag != 0; };
            }
        }
        vexo::filecipher::FileReport report;
        const auto operation = encrypt ? vexo::CommonEncryptFile : vexo::CommonDecryptFile;
        // A bare file name is one in the current folder, as the tool takes it.
        const std::string from = vexo::platform::LibraryPath(source), to = vexo::platform::LibraryPath(destination);
        if (operation(from.c_str(), to.c_str(), key != nullptr ? key : "", delete_source != 0, &report, job))
            return VEXO_OK;
        if (!report.failure) return VEXO_FAILED;
        lastError = report.failure->code;
        switch (report.failure->problem) {
        case vexo::filecipher::FileProblem::Cancelled: return VEXO_CANCELLED;
        case vexo::filecipher::FileProblem::SourceMissing: return VEXO_IO_ERROR;  // a source that cannot be opened
        default: return VEXO_FAILED;
        }
    });
}

// Copies `bytes` into `buffer`, with one zero byte after them; the empty string stays {NULL, 0}.
// Raises std::bad_alloc.
void Fill(vexo_buffer* buffer, const std::string& bytes) {
    if (bytes.empty()) return;
    auto* data = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
    if (data == nullptr) throw std::bad_alloc();
    std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    buffer->data = data;
    buffer->size = bytes.size();
}

// The key bytes of a call, which the caller checked (Given): NULL only with key_len 0.
std::string KeyOf(const void* key, std::size_t key_len) {
    return key_len != 0 ? std::string(static_cast<const char*>(key), key_len) : std::string();
}

template <class Operation>
int CfgOperation(Operation operation, const void* source, std::size_t source_len, const void* key, std::size_t key_len,
                 vexo_buffer* output, vexo_buffer* message) noexcept {
    lastError = 0;
    // Whatever is refused, a given buffer comes back empty, so that releasing it is right.
    if (output != nullptr) *output = vexo_buffer{nullptr, 0};
    if (message != nullptr) *message = vexo_buffer{nullptr, 0};
    if (output == nullptr || message == nullptr || output == message) return VEXO_INVALID_ARGUMENT;
    if (!Given(source, source_len) || source_len > VEXO_CFG_MAX_SIZE || !Given(key, key_len))
        return VEXO_INVALID_ARGUMENT;
    return Guarded([&] {
        const std::string s = source_len != 0 ? std::string(static_cast<const char*>(source), source_len) : "";
        const std::string k = KeyOf(key, key_len);
        std::string out;
        const vexo::CfgResult result = operation(s, k, out);
        if (result.status == vexo::CfgStatus::Success) {
            Fill(output, out);
            return VEXO_OK;
        }
        try {
            Fill(message, vexo::TextOf(result.message).cp936);
        } catch (...) {
            // A message that cannot be copied leaves *message empty; the outcome is as it is.
        }
        return result.status == vexo::CfgStatus::ChecksumMismatch ? VEXO_CHECKSUM_MISMATCH : VEXO_FAILED;
    });
}

int BytesOperation(bool encrypt, void* data, std::size_t size, const void* key, std::size_t key_len) noexcept {
    lastError = 0;
    if (!Given(data, size) || !Given(key, key_len)) return VEXO_INVALID_ARGUMENT;
    return Guarded([&] {
        vexo::CipherBytesInPlace(data, size, KeyOf(key, key_len), encrypt);
        return VEXO_OK;
    });
}

}  // namespace

extern "C" {

int vexo_encrypt_file(const char* source, const char* destination, const char* key, int delete_source) noexcept {
    return FileOperation(true, source, destination, key, delete_source);
}

int vexo_decrypt_file(const char* source, const char* destination, const char* key, int delete_source) noexcept {
    return FileOperation(false, source, destination, key, delete_source);
}

int vexo_encrypt_file_ex(const char* source, const char* destination, const char* key, int delete_source,
                         const vexo_file_options* options) noexcept {
    return FileOperation(true, source, destination, key, delete_source, options);
}

int vexo_decrypt_file_ex(const char* source, const char* destination, const char* key, int delete_source,
                         const vexo_file_options* options) noexcept {
    return FileOperation(false, source, destination, key, delete_source, options);
}

int vexo_encrypt_cfg(const void* source, size_t source_len, const void* key, size_t key_len, vexo_buffer* output,
                     vexo_buffer* message) noexcept {
    return CfgOperation(vexo::EncryptCfg, source, source_len, key, key_len, output, message);
}

int vexo_decrypt_cfg(const void* source, size_t source_len, const void* key, size_t key_len, vexo_buffer* output,
                     vexo_buffer* message) noexcept {
    return CfgOperation(vexo::DecryptCfg, source, source_len, key, key_len, output, message);
}

int vexo_encrypt_bytes(void* data, size_t size, const void* key, size_t key_len) noexcept {
    return BytesOperation(true, data, size, key, key_len);
}

int vexo_decrypt_bytes(void* data, size_t size, const void* key, size_t key_len) noexcept {
    return BytesOperation(false, data, size, key, key_len);
}

int vexo_check_cfg(const void* cfg, size_t size) noexcept {
    lastError = 0;
    if (!Given(cfg, size) || size > VEXO_CFG_MAX_SIZE) return VEXO_INVALID_ARGUMENT;
    switch (vexo::CheckCfg(std::string_view(static_cast<const char*>(cfg), size)).status) {
    case vexo::CfgStatus::Success: return VEXO_OK;
    case vexo::CfgStatus::ChecksumMismatch: return VEXO_CHECKSUM_MISMATCH;
    default: return VEXO_FAILED;  // an empty string, as vexo_decrypt_cfg says
    }
}

vexo_stream* vexo_stream_new(int encrypt, const void* key, size_t key_len) noexcept {
    lastError = 0;
    if (!Given(key, key_len)) return nullptr;
    try {
        auto stream = std::make_unique<vexo_stream>();
        stream->core = std::make_unique<vexo::CipherStream>(KeyOf(key, key_len), encrypt != 0);
        stream->tag = kLiveStream;
        return stream.release();
    } catch (...) {
        return nullptr;
    }
}

int vexo_stream_update(vexo_stream* stream, const void* in, size_t in_len, void* out, size_t out_cap,
                       size_t* out_len) noexcept {
    lastError = 0;
    if (out_len != nullptr) *out_len = 0;
    if (!Live(stream) || out_len == nullptr || !Given(in, in_len) || !Given(out, out_cap)) return VEXO_INVALID_ARGUMENT;
    // The held bytes and in_len together are no more than an object has, so UpdateSize cannot wrap.
    if (in_len > kMaxObjectSize - stream->core->FinishSize()) return VEXO_INVALID_ARGUMENT;
    const std::size_t needed = stream->core->UpdateSize(in_len);
    if (out_cap < needed) {
        *out_len = needed;
        return VEXO_INVALID_ARGUMENT;
    }
    return Guarded([&] {
        *out_len = stream->core->Update(static_cast<const std::uint8_t*>(in), in_len, static_cast<std::uint8_t*>(out));
        return VEXO_OK;
    });
}

int vexo_stream_finish(vexo_stream* stream, void* out, size_t out_cap, size_t* out_len) noexcept {
    lastError = 0;
    if (out_len != nullptr) *out_len = 0;
    if (!Live(stream) || out_len == nullptr || !Given(out, out_cap)) return VEXO_INVALID_ARGUMENT;
    const std::size_t needed = stream->core->FinishSize();
    if (out_cap < needed) {
        *out_len = needed;
        return VEXO_INVALID_ARGUMENT;
    }
    *out_len = stream->core->Finish(static_cast<std::uint8_t*>(out));
    return VEXO_OK;
}

void vexo_stream_free(vexo_stream* stream) noexcept {
    if (!Live(stream)) return;  // NULL, freed before, or no stream: nothing of ours to release
    vexo::platform::SecureZero(&stream->tag, sizeof stream->tag);
    delete stream;
}

void vexo_buffer_free(vexo_buffer* buffer) noexcept {
    if (buffer == nullptr) return;
    // A plain configuration string is secret: its bytes do not stay behind in freed memory.
    if (buffer->data != nullptr) vexo::platform::SecureZero(buffer->data, buffer->size);
    std::free(buffer->data);
    *buffer = vexo_buffer{nullptr, 0};
}

const char* vexo_message_utf8(const void* message, size_t message_len) noexcept {
    if (message == nullptr || message_len == 0 || message_len > kMaxObjectSize) return nullptr;
    const vexo::MessageText* m = vexo::FindMessage(std::string_view(static_cast<const char*>(message), message_len));
    return m != nullptr ? m->utf8 : nullptr;
}

// The descriptions are rows of the product's text table, keyed by the same numbers.
static_assert(VEXO_OK == static_cast<int>(vexo::ResultCode::Ok) &&
                  VEXO_FAILED == static_cast<int>(vexo::ResultCode::Failed) &&
                  VEXO_IO_ERROR == static_cast<int>(vexo::ResultCode::IoError) &&
                  VEXO_OUT_OF_MEMORY == static_cast<int>(vexo::ResultCode::OutOfMemory) &&
                  VEXO_CHECKSUM_MISMATCH == static_cast<int>(vexo::ResultCode::ChecksumMismatch) &&
                  VEXO_INVALID_ARGUMENT == static_cast<int>(vexo::ResultCode::InvalidArgument) &&
                  VEXO_INTERNAL_ERROR == static_cast<int>(vexo::ResultCode::InternalError) &&
                  VEXO_CANCELLED == static_cast<int>(vexo::ResultCode::Cancelled),
              "vexo_result and vexo::ResultCode number the codes alike");

const char* vexo_result_string(int result) noexcept { return vexo::DescriptionOf(result); }

uint32_t vexo_last_error(void) noexcept { return lastError; }

const char* vexo_version(void) noexcept { return VEXO_VERSION_STRING; }

}  // extern "C"
