// The Win32 backend's file calls for short and long paths: the ANSI calls, or for a path of
// kLongPath bytes or more the wide calls on its "\\?\" form.
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

namespace detail {

bool IsLong(const Path& path) { return path.size() >= kLongPath; }

// The prefix turns off the system's own path parsing, so the path is made absolute and normalised
// before it is added. When a step fails, the text converted so far is returned without it.
std::wstring WidePath(const Path& path) {
    // Decoded with the code page the ANSI file calls use, so both routes name the same file.
    const std::wstring wide = detail::Widen(::AreFileApisANSI() ? CP_ACP : CP_OEMCP, 0, path).value_or(L"");
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    // The first call counts the terminating null, this one does not, so success gives got < size.
    // A larger result means the path grew in between and the buffer holds nothing usable.
    const DWORD got = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(got < size ? got : 0);
    if (full.empty()) return wide;
    // A share swaps its two leading backslashes for the UNC form: \\server\share\a becomes
    // \\?\UNC\server\share\a.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

DWORD AttributesOf(const Path& path) {
    return IsLong(path) ? ::GetFileAttributesW(WidePath(path).c_str()) : ::GetFileAttributesA(path.c_str());
}

HANDLE OpenPath(const Path& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (IsLong(path)) return ::CreateFileW(WidePath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    return ::CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

BOOL MakeFolder(const Path& path) {
    return IsLong(path) ? ::CreateDirectoryW(WidePath(path).c_str(), nullptr)
                        : ::CreateDirectoryA(path.c_str(), nullptr);
}

BOOL RemovePath(const Path& path) {
    return IsLong(path) ? ::DeleteFileW(WidePath(path).c_str()) : ::DeleteFileA(path.c_str());
}

BOOL MovePath(const Path& from, const Path& to, DWORD flags) {
    // One long path is enough to send both through the wide call.
    if (IsLong(from) || IsLong(to)) return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), flags);
    return ::MoveFileExA(from.c_str(), to.c_str(), flags);
}

BOOL SetAttributes(const Path& path, DWORD attributes) {
    return IsLong(path) ? ::SetFileAttributesW(WidePath(path).c_str(), attributes)
                        : ::SetFileAttributesA(path.c_str(), attributes);
}

// False for a missing path, so creating a new file is not refused, and for a folder.
bool IsReadOnly(const Path& path) {
    const DWORD a = AttributesOf(path);
    return a != kInvalidAttributes && !(a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_READONLY);
}

}  // namespace detail

}  // namespace vexo::platform
