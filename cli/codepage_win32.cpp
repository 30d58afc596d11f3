// The Win32 backend of codepage.h: the system's own tables, and the thread's locale.
#include "cli/codepage.h"

#include <windows.h>

#include <climits>
#include <optional>

#include "cli/errors.h"

namespace vexo::cli {

namespace {

std::string Named(std::uint32_t codePage) { return "--codepage " + std::to_string(codePage); }

// One locale for each ANSI code page that Windows locales use. Only the locale's ANSI code page
// matters here: it is what CP_THREAD_ACP, and so the library, converts with.
constexpr LCID kLocales[] = {
    0x0409,  // en-US  1252
    0x0804,  // zh-CN  936
    0x0411,  // ja-JP  932
    0x0412,  // ko-KR  949
    0x0404,  // zh-TW  950
    0x0415,  // pl-PL  1250
    0x0419,  // ru-RU  1251
    0x0408,  // el-GR  1253
    0x041F,  // tr-TR  1254
    0x040D,  // he-IL  1255
    0x0401,  // ar-SA  1256
    0x0425,  // et-EE  1257
    0x042A,  // vi-VN  1258
    0x041E,  // th-TH  874
};

UINT AnsiCodePageOf(LCID locale) {
    DWORD cp = 0;
    if (GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&cp),
                       sizeof(cp) / sizeof(WCHAR)) <= 0)
        return 0;
    return static_cast<UINT>(cp);
}

LCID LocaleWithAnsiCodePage(std::uint32_t codePage) {
    if (!IsValidCodePage(codePage)) return 0;
    for (const LCID locale : kLocales)
        if (AnsiCodePageOf(locale) == codePage) return locale;
    return 0;
}

// `bytes` in `codePage` as UTF-16; nothing when they are no valid text there.
std::optional<std::wstring> Widen(UINT codePage, const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
    return wide;
}

// `wide` in `codePage`, every character exactly (no best fit, no default character); nothing
// when the code page lacks one of them.
std::optional<std::string> Narrow(UINT codePage, const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int n =
        WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), n, nullptr, &usedDefault);
    if (usedDefault) return std::nullopt;
    return bytes;
}

}  // namespace

HostCodePage::HostCodePage(std::uint32_t codePage) : codePage_(codePage), locale_(LocaleWithAnsiCodePage(codePage)) {
    if (locale_ == 0)
        throw UsageError(Named(codePage) + ": no Windows locale has that code page as its ANSI code page");
}

std::string HostCodePage::KeyFor(const std::string& key) const {
    const std::string text = key.substr(0, key.find('\0'));
    const auto wide = Widen(CP_THREAD_ACP, text);
    if (!wide) throw UsageError(Named(codePage_) + ": the key is not valid text in this system's ANSI code page");
    auto hostBytes = Narrow(codePage_, *wide);
    if (!hostBytes)
        throw UsageError(Named(codePage_) + ": the key holds a character that code page " + std::to_string(codePage_) +
                         " does not have");
    return *hostBytes;
}

bool HostCodePage::ReachesPath(const std::string& path) const {
    // The library widens and narrows the name with the thread's code page; the file system then
    // reads the bytes in the process's code page, which is where they came from.
    const auto wide = Widen(codePage_, path);
    if (!wide) return false;
    const auto back = Narrow(codePage_, *wide);
    return back && *back == path;
}

HostCodePage::Scope::Scope(const HostCodePage* page) {
    if (!page) return;
    saved_ = GetThreadLocale();
    active_ = SetThreadLocale(page->locale_) != 0;
    if (!active_) throw ToolFailure(Named(page->codePage_) + ": cannot switch this thread to that code page");
}

HostCodePage::Scope::~Scope() {
    if (active_) SetThreadLocale(saved_);
}

}  // namespace vexo::cli
