// The Win32 backend of codepage.h: the system's own tables, and the thread's locale.
#include "platform/codepage.h"

#include <charconv>

#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace {

// One locale for each ANSI code page that Windows locales use. Only the locale's ANSI code page
// matters here: it is what CP_THREAD_ACP, and so the library, converts with.
// clang-format off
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
// clang-format on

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

// `wide` in `codePage`, every character exactly (no best fit, no default character); nothing
// when the code page lacks one of them.
std::optional<std::string> Narrow(UINT codePage, const std::wstring& wide) {
    return detail::Narrow(codePage, WC_NO_BEST_FIT_CHARS, wide, true);
}

constexpr UINT kCodePage936 = 936;

}  // namespace

std::optional<std::string> FromCp936(const std::string& bytes, const std::string& target) {
    UINT codePage = 0;
    const auto [end, ec] = std::from_chars(target.data(), target.data() + target.size(), codePage);
    if (ec != std::errc() || end != target.data() + target.size()) return std::nullopt;
    const auto wide = detail::Widen(kCodePage936, MB_ERR_INVALID_CHARS, bytes);
    if (!wide) return std::nullopt;
    // Some code pages take neither a default character nor the question whether one was used;
    // GB18030 and the UTF ones can represent every character anyway.
    const bool noDefault = codePage == 42 || (codePage >= 50220 && codePage <= 50229) || codePage == 54936 ||
                           (codePage >= 57002 && codePage <= 57011) || codePage == CP_UTF7 || codePage == CP_UTF8;
    const DWORD flags = codePage == CP_UTF8 || codePage == 54936 ? WC_ERR_INVALID_CHARS : 0;
    return detail::Narrow(codePage, flags, *wide, !noDefault);
}

HostCodePage::HostCodePage(std::uint32_t codePage) : codePage_(codePage), locale_(LocaleWithAnsiCodePage(codePage)) {
    if (locale_ == 0) throw CodePageRefusal("no Windows locale has that code page as its ANSI code page");
}

std::string HostCodePage::KeyFor(const std::string& key) const {
    const std::string text = key.substr(0, key.find('\0'));
    const auto wide = detail::Widen(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, text);
    if (!wide) throw CodePageRefusal("the key is not valid text in this system's ANSI code page");
    auto hostBytes = Narrow(codePage_, *wide);
    if (!hostBytes)
        throw CodePageRefusal("the key holds a character that code page " + std::to_string(codePage_) +
                              " does not have");
    return *hostBytes;
}

bool HostCodePage::ReachesPath(const std::string& path) const {
    // The library widens and narrows the name with the thread's code page; the file system then
    // reads the bytes in the process's code page, which is where they came from.
    const auto wide = detail::Widen(codePage_, MB_ERR_INVALID_CHARS, path);
    if (!wide) return false;
    const auto back = Narrow(codePage_, *wide);
    return back && *back == path;
}

HostCodePage::Scope::Scope(const HostCodePage* page) {
    if (!page) return;
    saved_ = GetThreadLocale();
    active_ = SetThreadLocale(page->locale_) != 0;
    if (!active_) throw CodePageRefusal("cannot switch this thread to that code page");
}

HostCodePage::Scope::~Scope() {
    if (active_) SetThreadLocale(saved_);
}

}  // namespace vexo::platform
