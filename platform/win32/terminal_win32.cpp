// The Win32 backend of terminal.h.
#include "platform/platform.h"
#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "platform/host_codepage.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace {

constexpr UINT kCodePage936 = 936;

// The console input of the prompt and its mode from before it, for the control handler, and
// the event by which the handler tells the reading thread that the process is ending. Set
// before the handler is installed and not changed while it is.
HANDLE gConsoleIn = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;
HANDLE gEnding = nullptr;

// Ctrl-C, Ctrl-Break, the console closed, logoff, shutdown: the console mode put back, and
// FALSE for the next handler, in the end the system's, which ends the process.
BOOL WINAPI RestoreConsole(DWORD) {
    SetConsoleMode(gConsoleIn, gSavedMode);
    SetEvent(gEnding);
    return FALSE;
}

// Echo off on the console input `in`, and RestoreConsole on top of the process's control
// handlers, for as long as it lives; then the mode of before, and the handlers of before.
class QuietConsole {
public:
    QuietConsole(HANDLE in, DWORD saved) {
        gConsoleIn = in;
        gSavedMode = saved;
        gEnding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(RestoreConsole, TRUE);
        SetConsoleMode(in, (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

    ~QuietConsole() {
        SetConsoleMode(gConsoleIn, gSavedMode);
        SetConsoleCtrlHandler(RestoreConsole, FALSE);
        if (gEnding) CloseHandle(gEnding);
        gEnding = nullptr;
    }

    // A read that stopped without a line end is Ctrl-C or Ctrl-Break when the handler runs soon
    // after it: then the process ends here, with the system's code for Ctrl-C, rather than going
    // on to report a usage error while the handler ends it.
    void EndIfInterrupted() const {
        if (gEnding && WaitForSingleObject(gEnding, 1000) == WAIT_OBJECT_0) ExitProcess(STATUS_CONTROL_C_EXIT);
    }
};

// One line from the console input `in`, without its line end, as UTF-16; nothing when the input
// ends before one: a read that fails, or a line that begins with Ctrl-Z, as the C runtime reads
// the end of console input.
std::optional<std::u16string> ReadConsoleLine(HANDLE in, const QuietConsole& quiet) {
    std::u16string line;
    wchar_t c;
    DWORD got = 0;
    for (;;) {
        if (!ReadConsoleW(in, &c, 1, &got, nullptr) || got != 1) {
            quiet.EndIfInterrupted();
            return std::nullopt;
        }
        if (c == L'\n') break;
        if (c != L'\r') line += static_cast<char16_t>(c);
    }
    if (line.starts_with(u'\x1A')) return std::nullopt;
    return line;
}

}  // namespace

void PrepareStandardStreams() {
    // Input and output are bytes: no CR LF translation, no end at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// The prompts on the console itself (CONIN$, CONOUT$), whatever standard input and output are;
// a line typed as UTF-16 is handed on in the ANSI code page, as a key from the command line
// would be.
SecretReply ReadWithoutEcho(const std::vector<std::string>& prompts) {
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return {};
    DWORD saved = 0;
    if (!GetConsoleMode(in, &saved)) {
        CloseHandle(in);
        return {};
    }
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    // The prompts are ASCII; without a console output they go to standard error.
    const auto show = [&](const std::string& text) {
        const std::wstring wide(text.begin(), text.end());
        DWORD written = 0;
        if (out == INVALID_HANDLE_VALUE ||
            !WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
            std::cerr << text << std::flush;
    };
    SecretReply reply;
    {
        const QuietConsole quiet(in, saved);
        reply.status = SecretReply::Status::Typed;
        for (const std::string& prompt : prompts) {
            show(prompt);
            const auto line = ReadConsoleLine(in, quiet);
            show("\r\n");  // in place of the line end, which was not echoed
            if (!line) {
                reply = {.status = SecretReply::Status::EndOfInput, .lines = {}};
                break;
            }
            reply.lines.push_back(Utf16ToAnsi(*line));
        }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    return reply;
}

// On a console the message goes out as UTF-16 through WriteConsoleW; redirected, in the
// console's output code page (the ANSI code page when there is no console).
bool WriteCp936(std::ostream& err, const std::string& cp936) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
        const auto wide = detail::Widen(kCodePage936, MB_ERR_INVALID_CHARS, cp936);
        if (!wide) return false;
        err.flush();
        DWORD written = 0;
        return WriteConsoleW(handle, wide->data(), static_cast<DWORD>(wide->size()), &written, nullptr) != 0;
    }
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0) codePage = GetACP();
    const auto text = FromCp936(cp936, std::to_string(codePage));
    if (!text) return false;
    err << *text;
    return true;
}

namespace {

// A console, as opposed to a pipe or a file (GetConsoleMode fails for both).
bool IsConsole(DWORD standardHandle) {
    const HANDLE handle = GetStdHandle(standardHandle);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// The visible columns of the console's screen buffer; a pipe or a file has none.
unsigned Columns(DWORD standardHandle) {
    const HANDLE handle = GetStdHandle(standardHandle);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? static_cast<unsigned>(width) : 0;
}

}  // namespace

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

PathStatus StandardInputStatus() {
    PathStatus status;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE || in == nullptr) {
        status.error = ::GetLastError();
        return status;
    }
    status.kind = ::GetFileType(in) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
    return status;
}
unsigned StandardOutputColumns() { return Columns(STD_OUTPUT_HANDLE); }

unsigned StandardErrorColumns() { return Columns(STD_ERROR_HANDLE); }

}  // namespace vexo::platform
