// The Win32 backend of host_codepage.h: the system's own tables, and the thread's locale.
#include "platform/host_codepage.h"

#include <algorithm>
#include <charconv>

#include "platform/platform.h"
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

// Whether the library, on this thread, reads its bytes as UTF-8: a process whose manifest makes
// its ANSI code page UTF-8 (vexocrypt.exe's), where CP_THREAD_ACP follows the process and no
// thread locale of a legacy code page is to be relied on to change it.
bool ThreadReadsUtf8() {
    CPINFOEXW info{};
    if (GetCPInfoExW(CP_THREAD_ACP, 0, &info)) return info.CodePage == CP_UTF8;
    return GetACP() == CP_UTF8;
}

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

std::string KeyFileText(const std::string& bytes) {
    if (!ThreadReadsUtf8() || detail::Widen(CP_UTF8, MB_ERR_INVALID_CHARS, bytes)) return bytes;
    const UINT legacy = AnsiCodePageOf(LOCALE_USER_DEFAULT);
    if (legacy == 0 || legacy == CP_UTF8) return bytes;
    const auto wide = detail::Widen(legacy, 0, bytes);
    auto text = wide ? detail::Narrow(CP_UTF8, 0, *wide, false) : std::nullopt;
    return text ? *text : bytes;
}

HostCodePage::HostCodePage(std::uint32_t codePage)
    : codePage_(codePage), locale_(LocaleWithAnsiCodePage(codePage)), utf8_(ThreadReadsUtf8()) {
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
    if (!utf8_) return *hostBytes;
    // The host's units as UTF-8, which the library widens back to exactly those units.
    const auto units = detail::Widen(codePage_, MB_ERR_INVALID_CHARS, *hostBytes);
    auto asUtf8 = units ? detail::Narrow(CP_UTF8, WC_ERR_INVALID_CHARS, *units, false) : std::nullopt;
    if (!asUtf8) throw CodePageRefusal("the key does not convert back from code page " + std::to_string(codePage_));
    // Checked as on POSIX: a key that came out otherwise would silently differ.
    const std::u16string widened = AnsiToUtf16(*asUtf8);
    if (!std::equal(widened.begin(), widened.end(), units->begin(), units->end()))
        throw CodePageRefusal("the key cannot be passed on unchanged");
    return *asUtf8;
}

bool HostCodePage::ReachesPath(const std::string& path) const {
    // The library widens and narrows the name with the thread's code page; the file system then
    // reads the bytes in the process's code page, which is where they came from.
    const UINT codePage = utf8_ ? CP_UTF8 : codePage_;
    const auto wide = detail::Widen(codePage, MB_ERR_INVALID_CHARS, path);
    if (!wide) return false;
    const auto back = Narrow(codePage, *wide);
    return back && *back == path;
}

HostCodePage::Scope::Scope(const HostCodePage* page) {
    if (!page || page->utf8_) return;
    saved_ = GetThreadLocale();
    active_ = SetThreadLocale(page->locale_) != 0;
    if (!active_) throw CodePageRefusal("cannot switch this thread to that code page");
}

HostCodePage::Scope::~Scope() {
    if (active_) SetThreadLocale(saved_);
}

}  // namespace vexo::platform
