// --codepage CP: the key as a Windows host running with the ANSI code page CP hands it to the
// library, so that keys with characters outside ASCII match the files such a host made. How
// each system gets there is platform::HostCodePage's (platform/host_codepage.h); this is the tool's
// face of it, whose refusals are the tool's errors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host_codepage.h"

namespace vexo::cli {

class HostCodePage {
public:
    // Raises UsageError when this system has no conversion for `codePage` (POSIX: iconv knows no
    // CPnnn or WINDOWS-nnn of that number; Windows: no locale has it as its ANSI code page).
    explicit HostCodePage(std::uint32_t codePage);

    std::uint32_t CodePage() const { return page_.CodePage(); }

    // The key bytes to hand to the library, within a Scope, for the key text `key` (its bytes
    // before the first zero byte, as the library reads them). Raises UsageError when `key` is
    // no valid text in the tool's encoding or holds a character that the code page lacks; the
    // message never shows the key.
    std::string KeyFor(const std::string& key) const;

    // Whether the library, running within a Scope, still reaches the file named `path` (a name
    // must come through the code page's round trip unchanged on Windows; always on POSIX).
    bool ReachesPath(const std::string& path) const { return page_.ReachesPath(path); }

    // Lets the calling thread read the key as the host would while it lives (Windows: the
    // thread's locale; POSIX: nothing). A null page does nothing. Raises ToolFailure when the
    // thread cannot be switched.
    class Scope {
    public:
        explicit Scope(const HostCodePage* page);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        platform::HostCodePage::Scope scope_;
    };

private:
    platform::HostCodePage page_;
};

// The number that --codepage gives: decimal, 1 to 65535. Raises UsageError otherwise.
std::uint32_t ParseCodePage(const std::string& text);

}  // namespace vexo::cli
