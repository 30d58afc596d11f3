// The C interface (include/vexocrypt.h) over the four C++ operations of library/crypt_unit.h:
// argument checks, result codes, buffers of the library's own, nothing else. Each function runs
// its body in Guarded, so no exception crosses the interface.
#include "vexocrypt.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "library/crypt_unit.h"

#ifndef VEXO_VERSION_STRING
#error "the build defines VEXO_VERSION_STRING (capi/CMakeLists.txt)"
#endif

namespace {

// The system error code behind this thread's last VEXO_IO_ERROR or VEXO_FAILED; see
// vexo_last_error.
thread_local std::uint32_t last_error = 0;

// Runs a function's body; every exception ends in a result code. Resets the thread's error code
// first, so that it describes this call only.
template <class Body>
int Guarded(Body&& body) noexcept {
    last_error = 0;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VEXO_OUT_OF_MEMORY;
    } catch (const vexo::platform::PlatformError& e) {
        last_error = e.code();
        return VEXO_IO_ERROR;
    } catch (...) {
        return VEXO_INTERNAL_ERROR;
    }
}

// The members of vexo_file_options that a caller's struct_size covers.
bool Covers(const vexo_file_options& o, std::size_t end) { return o.struct_size >= end; }

int FileOperation(bool encrypt, const char* source, const char* destination, const char* key, int delete_source,
                  const vexo_file_options* options = nullptr) noexcept {
    last_error = 0;
    if (source == nullptr || destination == nullptr) return VEXO_INVALID_ARGUMENT;
    if (options != nullptr && options->struct_size != 0 && options->struct_size < sizeof(std::size_t))
        return VEXO_INVALID_ARGUMENT;
    return Guarded([&] {
        vexo::filecipher::JobOptions job;
        if (options != nullptr && options->struct_size != 0) {
            const vexo_file_options& o = *options;
            if (Covers(o, offsetof(vexo_file_options, threads) + sizeof o.threads))
                job.threads = o.threads == 0 ? vexo::platform::UsableProcessors() : o.threads;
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
        if (operation(source, destination, key != nullptr ? key : "", delete_source != 0, &report, job)) return VEXO_OK;
        if (!report.failure) return VEXO_FAILED;
        last_error = report.failure->code;
        return report.failure->problem == vexo::filecipher::FileProblem::Cancelled ? VEXO_CANCELLED : VEXO_FAILED;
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

// What a configuration-string operation of crypt_unit.h answered, before it becomes a result code.
enum class CfgOutcome { Success, Failure, Mismatch };

template <class Operation>
int CfgOperation(Operation operation, const void* source, std::size_t source_len, const void* key,
                 std::size_t key_len, vexo_buffer* output, vexo_buffer* message) noexcept {
    last_error = 0;
    // Whatever is refused, a given buffer comes back empty, so that releasing it is right.
    if (output != nullptr) *output = vexo_buffer{nullptr, 0};
    if (message != nullptr) *message = vexo_buffer{nullptr, 0};
    if (output == nullptr || message == nullptr || output == message) return VEXO_INVALID_ARGUMENT;
    if ((source == nullptr && source_len != 0) || (key == nullptr && key_len != 0)) return VEXO_INVALID_ARGUMENT;
    return Guarded([&] {
        const std::string s = source_len != 0 ? std::string(static_cast<const char*>(source), source_len) : "";
        const std::string k = key_len != 0 ? std::string(static_cast<const char*>(key), key_len) : "";
        std::string out, msg;
        const CfgOutcome outcome = operation(s, k, out, msg);
        if (outcome == CfgOutcome::Success) {
            Fill(output, out);
            return VEXO_OK;
        }
        try {
            Fill(message, msg);
        } catch (...) {
            // A message that cannot be copied leaves *message empty; the outcome is as it is.
        }
        return outcome == CfgOutcome::Mismatch ? VEXO_CHECKSUM_MISMATCH : VEXO_FAILED;
    });
}

// The fixed messages of the configuration-string operations: the code page 936 bytes that
// VexoCryptFile.dll delivers, and their UTF-8 form. The full set of the format, also those that
// this library never produces (it stages no files), so that messages from another source of
// the format translate too.
struct Message {
    const char* cp936;
    const char* utf8;
};
constexpr Message kMessages[] = {
    // 没有传入加密源文件数据。 - no source data for encryption was passed in
    {"\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
     "\xE6\xB2\xA1\xE6\x9C\x89\xE4\xBC\xA0\xE5\x85\xA5\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6"
     "\xE6\x95\xB0\xE6\x8D\xAE\xE3\x80\x82"},
    // 加密源文件时失败。 - encrypting the source failed
    {"\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xE3\x80\x82"},
    // 加密源文件时失败，加密输出数据为空。 - encrypting failed, the encrypted output is empty
    {"\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA\xFD"
     "\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
     "\xE5\x8A\xA0\xE5\xAF\x86\xE8\xBE\x93\xE5\x87\xBA\xE6\x95\xB0\xE6\x8D\xAE\xE4\xB8\xBA\xE7\xA9\xBA\xE3\x80\x82"},
    // 加密源文件时失败，加密输出数据读取错误。 - encrypting failed, error reading the encrypted output
    {"\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA\xFD"
     "\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
     "\xE5\x8A\xA0\xE5\xAF\x86\xE8\xBE\x93\xE5\x87\xBA\xE6\x95\xB0\xE6\x8D\xAE\xE8\xAF\xBB\xE5\x8F\x96\xE9\x94\x99"
     "\xE8\xAF\xAF\xE3\x80\x82"},
    // 加密源文件时出现错误。 - an error occurred while encrypting the source
    {"\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\x87\xBA\xE7\x8E\xB0\xE9\x94\x99"
     "\xE8\xAF\xAF\xE3\x80\x82"},
    // 加密源文件过程中出现错误。 - an error occurred in the course of encrypting the source
    {"\xBC\xD3\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xB9\xFD\xB3\xCC\xD6\xD0\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE5\x8A\xA0\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE8\xBF\x87\xE7\xA8\x8B\xE4\xB8\xAD\xE5\x87\xBA"
     "\xE7\x8E\xB0\xE9\x94\x99\xE8\xAF\xAF\xE3\x80\x82"},
    // 没有传入解密源文件数据。 - no source data for decryption was passed in
    {"\xC3\xBB\xD3\xD0\xB4\xAB\xC8\xEB\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xFD\xBE\xDD\xA1\xA3",
     "\xE6\xB2\xA1\xE6\x9C\x89\xE4\xBC\xA0\xE5\x85\xA5\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6"
     "\xE6\x95\xB0\xE6\x8D\xAE\xE3\x80\x82"},
    // 解密源文件时校验码检查不一致。 - decrypting, the checksum does not match
    {"\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xD0\xA3\xD1\xE9\xC2\xEB\xBC\xEC\xB2\xE9\xB2\xBB\xD2\xBB\xD6\xC2"
     "\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE6\xA0\xA1\xE9\xAA\x8C\xE7\xA0\x81"
     "\xE6\xA3\x80\xE6\x9F\xA5\xE4\xB8\x8D\xE4\xB8\x80\xE8\x87\xB4\xE3\x80\x82"},
    // 解密源文件时失败。 - decrypting the source failed
    {"\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xE3\x80\x82"},
    // 解密源文件时失败，解密输出数据为空。 - decrypting failed, the decrypted output is empty
    {"\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBD\xE2\xC3\xDC\xCA\xE4\xB3\xF6\xCA\xFD"
     "\xBE\xDD\xCE\xAA\xBF\xD5\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
     "\xE8\xA7\xA3\xE5\xAF\x86\xE8\xBE\x93\xE5\x87\xBA\xE6\x95\xB0\xE6\x8D\xAE\xE4\xB8\xBA\xE7\xA9\xBA\xE3\x80\x82"},
    // 解密源文件时失败，加密输出数据读取错误。 - decrypting failed, error reading the encrypted output data
    {"\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xCA\xA7\xB0\xDC\xA3\xAC\xBC\xD3\xC3\xDC\xCA\xE4\xB3\xF6\xCA\xFD"
     "\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
     "\xE5\x8A\xA0\xE5\xAF\x86\xE8\xBE\x93\xE5\x87\xBA\xE6\x95\xB0\xE6\x8D\xAE\xE8\xAF\xBB\xE5\x8F\x96\xE9\x94\x99"
     "\xE8\xAF\xAF\xE3\x80\x82"},
    // 解密源文件时出现错误。 - an error occurred while decrypting the source
    {"\xBD\xE2\xC3\xDC\xD4\xB4\xCE\xC4\xBC\xFE\xCA\xB1\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xA1\xA3",
     "\xE8\xA7\xA3\xE5\xAF\x86\xE6\xBA\x90\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xB6\xE5\x87\xBA\xE7\x8E\xB0\xE9\x94\x99"
     "\xE8\xAF\xAF\xE3\x80\x82"},
};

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
    auto operation = [](const std::string& s, const std::string& k, std::string& out, std::string& msg) {
        return vexo::GetEncryptCfg(s, k, out, msg) ? CfgOutcome::Success : CfgOutcome::Failure;
    };
    return CfgOperation(operation, source, source_len, key, key_len, output, message);
}

int vexo_decrypt_cfg(const void* source, size_t source_len, const void* key, size_t key_len, vexo_buffer* output,
                     vexo_buffer* message) noexcept {
    auto operation = [](const std::string& s, const std::string& k, std::string& out, std::string& msg) {
        switch (vexo::GetDecryptCfg(s, k, out, msg)) {
            case 1: return CfgOutcome::Success;
            case -1: return CfgOutcome::Mismatch;
            default: return CfgOutcome::Failure;
        }
    };
    return CfgOperation(operation, source, source_len, key, key_len, output, message);
}

void vexo_buffer_free(vexo_buffer* buffer) noexcept {
    if (buffer == nullptr) return;
    std::free(buffer->data);
    *buffer = vexo_buffer{nullptr, 0};
}

const char* vexo_message_utf8(const void* message, size_t message_len) noexcept {
    if (message == nullptr || message_len == 0) return nullptr;
    for (const Message& m : kMessages)
        if (std::strlen(m.cp936) == message_len && std::memcmp(m.cp936, message, message_len) == 0) return m.utf8;
    return nullptr;
}

const char* vexo_result_string(int result) noexcept {
    switch (result) {
        case VEXO_OK: return "success";
        case VEXO_FAILED: return "failed";
        case VEXO_IO_ERROR: return "input/output error";
        case VEXO_OUT_OF_MEMORY: return "out of memory";
        case VEXO_CHECKSUM_MISMATCH: return "checksum mismatch";
        case VEXO_INVALID_ARGUMENT: return "invalid argument";
        case VEXO_INTERNAL_ERROR: return "internal error";
        case VEXO_CANCELLED: return "cancelled";
        default: return "unknown result";
    }
}

uint32_t vexo_last_error(void) noexcept { return last_error; }

const char* vexo_version(void) noexcept { return VEXO_VERSION_STRING; }

}  // extern "C"
