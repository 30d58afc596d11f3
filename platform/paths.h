// The rules of 8-bit ANSI paths that the library, the C interface and the tool share, written
// once: where the last delimiter stands, the folder part, a caller's path as the library takes
// it, and the name of a temporary file beside a path.
// Portable: the system's part is only platform.h's IsPathDelimiter and IsLeadByte, and the
// standard library's preferred separator.
//
//   | system  | delimiters      | separators (the tool's file-name part) | double-byte names    |
//   |---------|-----------------|----------------------------------------|----------------------|
//   | Windows | "\" and ":"     | "\", ":" and "/"                       | second byte skipped  |
//   | POSIX   | "/"             | "/"                                    | none                 |
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace vexo::platform {

// The delimiter and lead-byte tests that a scan of a path uses, so that both systems' rules can
// be checked on either. Every delimiter is one of the table's ("/", "\" and ":"), and no lead
// byte is ASCII (those of every double-byte code page lie from 0x81 up): a scan asks IsDelimiter
// of those three characters only, and IsLeadByte of the bytes from 0x80 up.
struct PathRules {
    bool (*IsDelimiter)(char);
    bool (*IsLeadByte)(unsigned char);
};

// This system's rules: IsPathDelimiter and IsLeadByte.
const PathRules& SystemPathRules();
// The same with "/" a delimiter too, as the system's file calls take it: the tool's rules for
// the file-name part of a path that the command line gives.
const PathRules& SeparatorRules();

// The index of the first delimiter of `path` at `from` (a character's first byte) or after it,
// or the size of `path` when there is none; the second byte of a double-byte character is
// skipped. Every other scan of a path is made of this one.
std::size_t NextDelimiter(const std::string& path, std::size_t from, const PathRules& rules);

// The index of the last delimiter of `path`, or npos: "\" and ":" on Windows, "/" on POSIX; the
// second byte of a double-byte character of the ANSI code page is skipped.
std::size_t LastDelimiter(const std::string& path, const PathRules& rules = SystemPathRules());

// The folder part of an ANSI path: the text up to its last path delimiter (the second byte of a
// double-byte character never counts), without that delimiter unless it is a colon, stands
// first, or stands directly after another delimiter. "C:\data\out.bin" gives "C:\data",
// "C:\out.bin" gives "C:\", a bare name gives "".
std::string FolderPart(const std::string& path, const PathRules& rules = SystemPathRules());

// Where the parts of `path` lie, by one scan: FolderPart is path.substr(0, folderEnd), and the
// name after its last delimiter path.substr(nameAt) (all of it, nameAt 0, without one).
struct PathSplit {
    std::size_t folderEnd = 0;
    std::size_t nameAt = 0;
};
PathSplit SplitPath(const std::string& path, const PathRules& rules = SystemPathRules());

// `folder` and `name` joined by the system's separator ("\\" on Windows, "/" on POSIX), without
// one when `folder` ends in a separator of SeparatorRules already.
std::string JoinPath(const std::string& folder, const std::string& name);

// The 17 digits yyyyMMddhhmmsszzz of `when`: year, month, day, hour (00-23), minute, second,
// millisecond, each padded with zeros.
std::string Stamp(const LocalTime& when);

// `path` as the tool's command line or a caller of the C interface writes it, in the form the
// library's file operations take: each "/" the system's separator (they take only the system's
// own, "\" and ":" on Windows), and a bare file name, which they refuse as leaving no folder for
// the new file, as "./NAME" (".\NAME"); the empty path stays empty. The DLL's exports hand
// their paths on as the host wrote them, and so keep refusing a bare name.
std::string LibraryPath(const std::string& path);

// A name beside `path` for its new content: its folder part (up to and including its last
// delimiter), "tmp_", Stamp(when), "_" and its file-name part; 22 characters longer than `path`.
std::string TemporaryName(const std::string& path, const LocalTime& when);

}  // namespace vexo::platform
