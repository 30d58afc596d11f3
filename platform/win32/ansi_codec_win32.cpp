// The Win32 backend's ANSI code page: the calling thread's (CP_THREAD_ACP), its conversions to
// and from UTF-16 and its lead bytes, and the delimiters of a path ("\\" and ":").
#include <climits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

namespace {

UINT ThreadAnsiCodePage() {
    DWORD cp = 0;
    if (::GetLocaleInfoW(::GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<LPWSTR>(&cp), sizeof(cp) / sizeof(WCHAR)) > 0 &&
        cp != 0)
        return static_cast<UINT>(cp);
    return ::GetACP();  // a Unicode-only locale has no ANSI code page: CP_THREAD_ACP uses CP_ACP
}

}  // namespace

namespace detail {

std::optional<std::wstring> Widen(UINT codePage, DWORD flags, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(bytes.size());
    const int n = ::MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, flags, bytes.data(), length, wide.data(), n);
    return wide;
}

std::optional<std::string> Narrow(UINT codePage, DWORD flags, std::wstring_view wide, bool refuseDefault) {
    if (wide.empty()) return std::string();
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    BOOL* askDefault = refuseDefault ? &usedDefault : nullptr;
    const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, askDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), n, nullptr, askDefault);
    if (usedDefault) return std::nullopt;
    return bytes;
}

}  // namespace detail

std::u16string AnsiToUtf16(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("AnsiToUtf16: text too long");
    const auto wide = detail::Widen(CP_THREAD_ACP, 0, text);
    return wide ? std::u16string(wide->begin(), wide->end()) : std::u16string();
}

std::string Utf16ToAnsi(const std::u16string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("Utf16ToAnsi: text too long");
    const std::wstring_view wide(reinterpret_cast<const wchar_t*>(text.data()), text.size());
    return detail::Narrow(CP_THREAD_ACP, 0, wide, false).value_or(std::string());
}

std::uint32_t AnsiCodePage() { return ThreadAnsiCodePage(); }

bool IsLeadByte(unsigned char c) { return ::IsDBCSLeadByteEx(ThreadAnsiCodePage(), c) != 0; }

bool IsPathDelimiter(char c) { return c == '\\' || c == ':'; }

}  // namespace vexo::platform
