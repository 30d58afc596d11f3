// The DLL boundary: the four exports translate the host's calling conventions, Booleans and
// AnsiStrings to the C++ operations of crypt_unit.h (GetEncryptCfg and GetDecryptCfg give the
// messages as library/messages.h renders them in code page 936), and catch everything.
// Nothing else.
#include <windows.h>

#include <cstdint>
#include <new>
#include <string>

#include "library/crypt_unit.h"
#include "library/dll/host_string.h"
#include "library/dll/vexo_crypt_file.h"
#include "platform/platform.h"

namespace {

// Code page of the messages of the configuration-string operations (simplified Chinese).
constexpr std::uint16_t kMessageCodePage = 936;

// Runs an export's body; every exception ends in `failure`. The thread's last error is set to
// the failing system call's code where there is one (PlatformError), ERROR_NOT_ENOUGH_MEMORY
// for exhausted memory, and left as the failing call left it otherwise. It is set after the
// handler has finished, so that nothing run while the exception is released can change it.
template <class Result, class Body>
Result Guarded(Result failure, Body&& body) noexcept {
    std::uint32_t error = 0;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } catch (const vexo::platform::PlatformError& e) {
        error = e.code();
    } catch (...) {
    }
    if (error != 0) SetLastError(error);
    return failure;
}

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

// Only the lowest byte of a Boolean in a 32-bit argument counts.
bool LowByte(std::uint32_t flag) { return (flag & 0xFFu) != 0; }

// The file operations in host form: a false answer leaves the first failing call's own error
// (or the library's reason for the refusal) as the thread's last error, whatever ran after it.
// It runs on the caller's thread alone (JobOptions' default): the DLL starts no threads.
std::uint8_t FileOperation(bool encrypt, const char* Source, const char* Destination, const char* Key,
                           std::uint32_t DeleteSource) noexcept {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        vexo::filecipher::FileReport report;
        const auto operation = encrypt ? vexo::CommonEncryptFile : vexo::CommonDecryptFile;
        if (operation(OrEmpty(Source), OrEmpty(Destination), OrEmpty(Key), LowByte(DeleteSource), &report, {}))
            return 1;
        if (report.failure) SetLastError(report.failure->code);
        return 0;
    });
}

// The configuration-string operations in host form: the C++ operation works on local strings,
// and only the variable that the outcome changes is assigned (success: Output; failure:
// ErrorMessage). A string that cannot be allocated answers `failure` and touches neither.
template <class Result, class Operation>
Result ConfigOperation(Operation operation, Result success, Result failure, const char* Source, const char* Key,
                       VexoAnsiString* Output, VexoAnsiString* ErrorMessage) noexcept {
    if (Output == nullptr || ErrorMessage == nullptr) return failure;
    return Guarded(failure, [&]() -> Result {
        const std::string source = vexo::dll::ReadHostString(Source);
        const std::string key = vexo::dll::ReadHostString(Key);
        std::string output, message;
        const Result result = operation(source, key, output, message);
        const bool stored = result == success
                                ? vexo::dll::AssignHostString(
                                      Output, output, static_cast<std::uint16_t>(vexo::platform::AnsiCodePage()))
                                : vexo::dll::AssignHostString(ErrorMessage, message, kMessageCodePage);
        if (!stored) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return failure;
        }
        return result;
    });
}

}  // namespace

extern "C" {

VEXO_STDCALL std::uint8_t CommonEncryptFile(const char* Source, const char* Destination, const char* Key,
                                            std::uint32_t DeleteSource) noexcept {
    return FileOperation(true, Source, Destination, Key, DeleteSource);
}

VEXO_STDCALL std::uint8_t CommonDecryptFile(const char* Source, const char* Destination, const char* Key,
                                            std::uint32_t DeleteSource) noexcept {
    return FileOperation(false, Source, Destination, Key, DeleteSource);
}

VEXO_REGISTER std::uint8_t GetEncryptCfg(const char* Source, const char* Key, VexoAnsiString* Output,
                                         VexoAnsiString* ErrorMessage) noexcept {
    auto operation = [](const std::string& s, const std::string& k, std::string& out,
                        std::string& msg) -> std::uint8_t { return vexo::GetEncryptCfg(s, k, out, msg) ? 1 : 0; };
    return ConfigOperation<std::uint8_t>(operation, 1, 0, Source, Key, Output, ErrorMessage);
}

VEXO_REGISTER std::int32_t GetDecryptCfg(const char* Source, const char* Key, VexoAnsiString* Output,
                                         VexoAnsiString* ErrorMessage) noexcept {
    auto operation = [](const std::string& s, const std::string& k, std::string& out, std::string& msg) {
        return vexo::GetDecryptCfg(s, k, out, msg);
    };
    return ConfigOperation<std::int32_t>(operation, 1, 0, Source, Key, Output, ErrorMessage);
}

}  // extern "C"
