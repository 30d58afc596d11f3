// --codepage CP: the key as a Windows host running with the ANSI code page CP hands it to the
// library, so that keys with characters outside ASCII match the files such a host made.
//
// Such a host passes the key as bytes in its ANSI code page; the library widens them to UTF-16
// with that code page, and the DES key is the low byte of each of the first eight units. The
// tool's own key is text in the tool's own encoding (UTF-8 on POSIX, the thread's ANSI code page
// on Windows). The two backends arrive at that host's units in different ways:
//
//   | backend | key text -> host bytes                 | host bytes -> units    | the library receives             |
//   |---------|----------------------------------------|------------------------|----------------------------------|
//   | POSIX   | iconv UTF-8 -> CPnnn (glibc's tables)  | iconv CPnnn -> UTF-16  | the units as UTF-8, which it     |
//   |         |                                        |                        | widens back to exactly those     |
//   |         |                                        |                        | units                            |
//   | Win32   | MultiByteToWideChar(thread ACP), then  | the library itself     | the host bytes, the calling      |
//   |         | WideCharToMultiByte(CP, no best fit)   |                        | thread's locale switched to one  |
//   |         |                                        |                        | with ANSI code page CP (Scope)   |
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
#include <string>

namespace vexo::cli {

class HostCodePage {
public:
    // Raises UsageError when this system has no conversion for `codePage` (POSIX: iconv knows no
    // CPnnn or WINDOWS-nnn of that number; Windows: no locale has it as its ANSI code page).
    explicit HostCodePage(std::uint32_t codePage);

    std::uint32_t CodePage() const { return codePage_; }

    // The key bytes to hand to the library, within a Scope, for the key text `key` (its bytes
    // before the first zero byte, as the library reads them). Raises UsageError when `key` is
    // no valid text in the tool's encoding or holds a character that the code page lacks; the
    // message never shows the key.
    std::string KeyFor(const std::string& key) const;

    // Whether the library, running within a Scope, still reaches the file named `path`. On
    // Windows the library converts paths with the thread's code page too, so a name must come
    // through that code page's round trip unchanged; on POSIX paths are never converted.
    bool ReachesPath(const std::string& path) const;

    // Lets the calling thread read the key as the host would while it lives (Windows: the
    // thread's locale; POSIX: nothing). A null page does nothing.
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
    std::string converter_;    // POSIX: iconv's name of the code page
    std::uint32_t locale_ = 0;  // Windows: an LCID whose ANSI code page it is
};

// The number that --codepage gives: decimal, 1 to 65535. Raises UsageError otherwise.
std::uint32_t ParseCodePage(const std::string& text);

}  // namespace vexo::cli
