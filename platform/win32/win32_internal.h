// Internals of the Win32 backend shared by its files: windows.h as they all take it, and the
// one wrapper of MultiByteToWideChar. Not part of the layer's interface.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h maps these names to their ...A/...W variants; ours are our own.
#undef DeleteFile
#undef ReplaceFile
#undef CreateFile
#undef MoveFile
#undef CopyFile

#include <optional>
#include <string>
#include <string_view>

namespace vexo::platform::detail {

// `bytes` in the code page `codePage` as UTF-16 (MultiByteToWideChar with `flags`): empty for no
// bytes; nothing when the call fails (with MB_ERR_INVALID_CHARS: the bytes are no valid text
// there) or there are more than INT_MAX bytes.
std::optional<std::wstring> Widen(UINT codePage, DWORD flags, std::string_view bytes);

// And back: `wide` in the code page `codePage` (WideCharToMultiByte with `flags`): empty for no
// units; nothing when the call fails, when there are more than INT_MAX units, or, with
// `refuseDefault`, when a unit had no character there and took the default one (a code page
// that takes no such question, as UTF-8, must be asked without it).
std::optional<std::string> Narrow(UINT codePage, DWORD flags, std::wstring_view wide, bool refuseDefault);

}  // namespace vexo::platform::detail
