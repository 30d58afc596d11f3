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
// The build declares only what Windows XP has (_WIN32_WINNT 0x0501). This flag is of Vista and
// later; XP refuses it (ERROR_INVALID_FLAGS), and a conversion that asks for it then fails
// there, as one of a character that the code page lacks does.
#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x80
#endif

#include <atomic>
#include <cstdint>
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

// The calls of Windows Vista and later, looked up at run time so that no binary imports them
// (since_vista.cpp):
// GetFinalPathNameByHandleA(file, path, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) where the
// system has it; else 0 with ERROR_CALL_NOT_IMPLEMENTED: on Windows XP no symbolic link of a
// file is there to resolve.
DWORD FinalPathNameByHandle(HANDLE file, char* path, DWORD size);
// The change time of the open `file` (GetFileInformationByHandleEx, FileBasicInfo) where the
// system has the call; nothing on XP or when it fails.
std::optional<std::int64_t> ChangeTimeOf(HANDLE file);
// GetTickCount64() where the system has it; else GetTickCount extended (ExtendTicks).
ULONGLONG WINAPI TickCount64();
// The 64-bit count that `read`, a 32-bit count of milliseconds that wraps every 49.7 days as
// GetTickCount does, has reached: `last` holds the count answered before and is updated, and a
// reading below its low 32 bits is a wrap. Safe under threads; a wrap goes unseen only when no
// call falls within one period.
std::uint64_t ExtendTicks(std::atomic<std::uint64_t>& last, DWORD(WINAPI* read)());

}  // namespace vexo::platform::detail
