// Strict conversions between code pages, for a command-line program: text that does not convert
// exactly is refused, never replaced by a default character or a best fit. One backend per
// system: posix/host_codepage_posix.cpp (glibc's iconv tables), win32/host_codepage_win32.cpp
// (the system's own tables, and the thread's locale).
//
// HostCodePage hands a key to the library as a Windows host running with the ANSI code page CP
// would, so that keys with characters outside ASCII match the files such a host made. Such a
// host passes the key as bytes in its ANSI code page; the library widens them to UTF-16 with
// that code page, and the DES key is the low byte of each of the first eight units. The
// program's own key is text in its own encoding (UTF-8 on POSIX, the thread's ANSI code page on
// Windows). The two backends arrive at that host's units in different ways:
//
//   | backend | key text -> host bytes                 | host bytes -> units    | the library receives             |
//   |---------|----------------------------------------|------------------------|----------------------------------|
//   | POSIX   | iconv UTF-8 -> CPnnn (glibc's tables)  | iconv CPnnn -> UTF-16  | the units as UTF-8, which it     |
//   |         |                                        |                        | widens back to exactly those     |
//   |         |                                        |                        | units                            |
//   | Win32   | MultiByteToWideChar(thread ACP), then  | the library itself     | the host bytes, the calling      |
//   |         | WideCharToMultiByte(CP, no best fit)   |                        | thread's locale switched to one  |
//   |         |                                        |                        | with ANSI code page CP (Scope)   |
//   | Win32,  | as Win32 (the thread ACP is UTF-8),    | MultiByteToWideChar(CP)| the units as UTF-8, as on POSIX; |
//   | UTF-8   | then MultiByteToWideChar(CP)           |                        | no locale switch: the process's  |
//   | ACP     |                                        |                        | manifest (vexocrypt.exe's) makes |
//   |         |                                        |                        | the thread's code page UTF-8     |
//
// Examples: under 1252 "€" is the byte 80, the unit U+20AC and the key byte AC; under 936 "中"
// is the bytes D6 D0, the unit U+4E2D and the key byte 2D; under 932 "¥" is the byte 5C
// (glibc's table maps it there one way), the unit U+005C and the key byte 5C.
//
// Passing the units as UTF-8 rather than as one byte per unit keeps every unit whole: a unit
// whose low byte is 00 (U+4E00 "一") needs no zero byte, which would end the key, and two bytes
// from 80 up never join into one UTF-8 character (C3 A9 would widen to the single unit U+00E9).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vexo::platform {

// Converts code page 936 bytes to the encoding `target`: an iconv codeset name on POSIX
// ("UTF-8", "ANSI_X3.4-1968"), a code page number in decimal on Windows ("65001", "20127").
// Nothing when the bytes are no valid code page 936 text, when `target` is unknown, or when the
// text has characters that `target` cannot represent.
std::optional<std::string> FromCp936(const std::string& bytes, const std::string& target);

// A key file's bytes as the program's own key text. On Windows in a process whose ANSI code page
// is UTF-8 (vexocrypt.exe's manifest), bytes that are no valid UTF-8 are text in the user's
// legacy ANSI code page (1252, 936, ...), which is how such a process read them without the
// manifest: they come back as UTF-8 of the same characters, so the key is the same. Otherwise,
// and on POSIX, the bytes unchanged.
std::string KeyFileText(const std::string& bytes);

// A refusal of HostCodePage: what() says why, in words that follow the code page's name
// ("this system has no conversion for that code page").
class CodePageRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HostCodePage {
public:
    // Raises CodePageRefusal when this system has no conversion for `codePage` (POSIX: iconv
    // knows no CPnnn or WINDOWS-nnn of that number; Windows: no locale has it as its ANSI code
    // page).
    explicit HostCodePage(std::uint32_t codePage);

    std::uint32_t CodePage() const { return codePage_; }

    // The key bytes to hand to the library, within a Scope, for the key text `key` (its bytes
    // before the first zero byte, as the library reads them). Raises CodePageRefusal when `key`
    // is no valid text in the program's encoding or holds a character that the code page lacks;
    // the reason never shows the key.
    std::string KeyFor(const std::string& key) const;

    // Whether the library, running within a Scope, still reaches the file named `path`. On
    // Windows the library converts paths with the thread's code page too, so a name must come
    // through that code page's round trip unchanged; on POSIX paths are never converted.
    bool ReachesPath(const std::string& path) const;

    // Lets the calling thread read the key as the host would while it lives (Windows: the
    // thread's locale, unless its code page is UTF-8 and KeyFor gave the units as UTF-8;
    // POSIX: nothing). A null page does nothing. Raises CodePageRefusal when
    // the thread cannot be switched.
    class Scope {
    public:
        explicit Scope(const HostCodePage* page);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool active_ = false;
        std::uint32_t saved_ = 0;
    };

private:
    std::uint32_t codePage_;
    std::string converter_;     // POSIX: iconv's name of the code page
    std::uint32_t locale_ = 0;  // Windows: an LCID whose ANSI code page it is
    bool utf8_ = false;         // Windows: the thread's ANSI code page is UTF-8 (no Scope switch)
};

}  // namespace vexo::platform
