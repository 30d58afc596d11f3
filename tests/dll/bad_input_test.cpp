// Bad input at the DLL boundary: every export called with what a careless or hostile host may
// hand it (null pointers, odd flags, folders, read-only and locked files, double-byte and
// over-long paths, keys outside ASCII, constant and aliased string variables). Each case
// checks the answer, the thread's last error where the header promises one, and afterwards
// every file and folder in the scratch tree, byte for byte: nothing is lost, nothing lands
// outside the folder the case works in.
//
// Three tables, one per kind of input:
//   kFileCases    the file operations, with the disk before and after
//   kKeyCases     key texts outside ASCII, through all four exports, per ANSI code page
//   ConfigCases() the configuration-string operations: strings and the caller's variables
//
// The same executable runs under the ANSI code pages 1252, 936 and 932 (tests/dll/
// CMakeLists.txt); a case bound to a code page skips itself under the others.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dll_test_util.h"
#include "support/scratch_dir.h"
#include "support/test_util.h"

namespace vexo::test {
namespace {

// --- known answers -------------------------------------------------------------------------
//
// kPlain, kCipher and kFileKey come from dll_test_util.h; the tables below were computed the
// same way, outside this project: the DES key bytes are the low bytes of the first eight UTF-16
// units of the key text, widened with Python's codecs (cp1252, gbk, cp932) and padded with "?"
// (0x3F); the cipher is `openssl enc -des-ecb -nopad -K <key bytes>` over the first 16 plain
// bytes, followed by the 3-byte tail unchanged; the checksum is Python's hashlib.md5 of those
// 19 cipher bytes in uppercase hex.

// Bytes a case puts on disk besides the plain and cipher text.
const std::string kOld = "an older destination";
const std::string kKeep = "kept inside the folder";

// --- the disk, through the wide calls -------------------------------------------------------
//
// The test sets up and inspects its files with the W calls and the "\\?\" prefix, so that it
// sees every name, also those longer than MAX_PATH that the library's ANSI calls cannot reach.
// Names travel as bytes of the process's ANSI code page, as the library's paths do.

std::wstring Wide(const std::string& ansi) {
    if (ansi.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), n);
    return w;
}

std::string Narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring Unlimited(const std::string& path) { return L"\\\\?\\" + Wide(path); }

void PutFolder(const std::string& path) {
    if (!CreateDirectoryW(Unlimited(path).c_str(), nullptr))
        throw std::runtime_error("cannot create folder " + path + ": " + std::to_string(GetLastError()));
}

void PutFile(const std::string& path, const std::string& bytes, bool readOnly) {
    const HANDLE h =
        CreateFileW(Unlimited(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create file " + path + ": " + std::to_string(GetLastError()));
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + path);
    if (readOnly && !SetFileAttributesW(Unlimited(path).c_str(), FILE_ATTRIBUTE_READONLY))
        throw std::runtime_error("cannot make " + path + " read-only");
}

std::string GetFile(const std::string& path) {
    const HANDLE h = CreateFileW(Unlimited(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path + ": " + std::to_string(GetLastError()));
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

// What stands at one path of the tree.
struct Node {
    bool folder = false;
    std::string bytes = {};
    bool readOnly = false;
    friend bool operator==(const Node&, const Node&) = default;
};

// Every file and folder below `root`, by path relative to it ("\" between names).
void Walk(const std::string& root, const std::string& relative, std::map<std::string, Node>& out) {
    const std::string folder = relative.empty() ? root : root + "\\" + relative;
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((Unlimited(folder) + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::string path = relative.empty() ? Narrow(name) : relative + "\\" + Narrow(name);
        Node node;
        node.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        node.readOnly = !node.folder && (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        if (!node.folder) node.bytes = GetFile(root + "\\" + path);
        out[path] = node;
        if (node.folder) Walk(root, path, out);
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

// Removes everything below `root`, read-only files and over-long names included.
void Wipe(const std::string& root) {
    std::map<std::string, Node> tree;
    Walk(root, "", tree);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {  // children before their folder
        const std::wstring path = Unlimited(root + "\\" + it->first);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (it->second.folder)
            RemoveDirectoryW(path.c_str());
        else
            DeleteFileW(path.c_str());
    }
}

// A temporary name of an in-place operation, "tmp_" + 17 digits + "_", with its stamp
// written "*", so that a table can name it.
std::string WithoutStamp(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        std::string name = path.substr(start, end - start);
        bool stamped = name.size() > 22 && name.compare(0, 4, "tmp_") == 0 && name[21] == '_';
        for (std::size_t i = 4; stamped && i < 21; ++i) stamped = name[i] >= '0' && name[i] <= '9';
        if (stamped) name = "tmp_*" + name.substr(21);
        out += (start == 0 ? "" : "\\") + name;
        start = end + 1;
    }
    return out;
}

// Printable form of a path or content: bytes outside ASCII and runs of one letter shortened.
std::string Shown(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += bytes[i];
        } else {
            out.append("<").append(ToHex(bytes.substr(i, 1))).append(">");
        }
        if (run > 8) {
            out.append("{").append(std::to_string(run)).append("}");
            i += run;
        } else {
            ++i;
        }
    }
    return out;
}

// --- the table of file cases ---------------------------------------------------------------

enum class Op { Encrypt, Decrypt };
enum class Answer { False, True, Either };

// One file or folder of a case. Paths are relative to the scratch root; "{=N}" in a name
// stands for as many "n" as make the whole path, root included, N characters long.
struct Entry {
    std::string path = {};
    bool folder = false;
    std::string bytes = {};
    std::optional<bool> readOnly = {};  // nullopt: not examined afterwards
};
Entry Folder(std::string path) { return {.path = std::move(path), .folder = true}; }
Entry File(std::string path, std::string bytes) { return {.path = std::move(path), .bytes = std::move(bytes)}; }
Entry ReadOnlyFile(std::string path, std::string bytes) {
    return {.path = std::move(path), .bytes = std::move(bytes), .readOnly = true};
}
Entry WritableFile(std::string path, std::string bytes) {
    return {.path = std::move(path), .bytes = std::move(bytes), .readOnly = false};
}

// Every case works in the folder "work" below the scratch root, which the fixture makes
// before and expects after: anything else at the root was written outside the given folder.
struct FileCase {
    const char* name = "";
    std::uint32_t codePage = 0;  // 0: any ANSI code page; otherwise only under this one
    Op op = Op::Encrypt;
    std::optional<std::string> source = {};       // nullopt: a null pointer
    std::optional<std::string> destination = {};  // nullopt: a null pointer
    std::uint32_t deleteSource = 0;
    std::vector<Entry> before = {};        // made in this order
    std::optional<std::string> held = {};  // opened elsewhere with share mode 0 during the call
    Answer answer = Answer::False;
    DWORD lastError = 0;                 // 0: not examined
    std::vector<Entry> after = {};       // the disk after the answer (after true, for Either)
    std::vector<Entry> afterFalse = {};  // Either: the disk after false
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Double-byte characters whose second byte is the backslash byte 5C.
const std::string k936 = "\x81\x5C";  // U+4E57 in code page 936
const std::string kHyo = "\x95\x5C";  // U+8868 in code page 932
const std::string kSo = "\x83\x5C";   // U+30BD in code page 932
// A folder name of 100 characters, for paths near MAX_PATH.
const std::string kDeep = "work\\" + std::string(100, 'd');

// clang-format off
const std::vector<FileCase> kFileCases = {
    // Null pointers. A null Source is the empty path, a missing file: no job runs and a
    // destination that stood there before is left as it was.
    {.name = "NullSource", .source = std::nullopt, .destination = "work\\b.bin", .deleteSource = 1,
     .answer = Answer::False},
    {.name = "NullSourceExistingDestination", .op = Op::Decrypt, .source = std::nullopt,
     .destination = "work\\b.bin", .before = {File("work\\b.bin", kOld)}, .answer = Answer::False,
     .after = {File("work\\b.bin", kOld)}},
    {.name = "NullDestination", .source = "work\\a.bin", .destination = std::nullopt, .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain)}, .answer = Answer::False, .after = {File("work\\a.bin", kPlain)}},
    {.name = "NullDestinationDecrypt", .op = Op::Decrypt, .source = "work\\a.bin", .destination = std::nullopt,
     .before = {File("work\\a.bin", kCipher)}, .answer = Answer::False, .after = {File("work\\a.bin", kCipher)}},
    {.name = "NullSourceAndDestination", .source = std::nullopt, .destination = std::nullopt, .answer = Answer::False},
    {.name = "NullSourceAndDestinationInPlace", .op = Op::Decrypt, .source = std::nullopt,
     .destination = std::nullopt, .deleteSource = 1, .answer = Answer::False},

    // DeleteSource: only the lowest byte counts.
    {.name = "InPlaceFlag2Encrypts", .source = "work\\a.bin", .destination = "work\\a.bin", .deleteSource = 2,
     .before = {File("work\\a.bin", kPlain)}, .answer = Answer::True, .after = {File("work\\a.bin", kCipher)}},
    {.name = "InPlaceFlag2Decrypts", .op = Op::Decrypt, .source = "work\\a.bin", .destination = "work\\a.bin",
     .deleteSource = 2, .before = {File("work\\a.bin", kCipher)}, .answer = Answer::True,
     .after = {File("work\\a.bin", kPlain)}},
    {.name = "InPlaceFlagFFFFFF01Encrypts", .source = "work\\a.bin", .destination = "work\\a.bin",
     .deleteSource = 0xFFFFFF01u, .before = {File("work\\a.bin", kPlain)}, .answer = Answer::True,
     .after = {File("work\\a.bin", kCipher)}},
    {.name = "InPlaceFlag256IsRefused", .source = "work\\a.bin", .destination = "work\\a.bin", .deleteSource = 256,
     .before = {File("work\\a.bin", kPlain)}, .answer = Answer::False, .after = {File("work\\a.bin", kPlain)}},
    {.name = "InPlaceFlagFFFFFF00IsRefused", .op = Op::Decrypt, .source = "work\\a.bin",
     .destination = "work\\a.bin", .deleteSource = 0xFFFFFF00u, .before = {File("work\\a.bin", kCipher)},
     .answer = Answer::False, .after = {File("work\\a.bin", kCipher)}},
    {.name = "SeparateFlag256KeepsSource", .source = "work\\a.bin", .destination = "work\\b.bin",
     .deleteSource = 256, .before = {File("work\\a.bin", kPlain)}, .answer = Answer::True,
     .after = {File("work\\a.bin", kPlain), File("work\\b.bin", kCipher)}},
    {.name = "SeparateFlagFFFFFF00KeepsSource", .op = Op::Decrypt, .source = "work\\a.bin",
     .destination = "work\\b.bin", .deleteSource = 0xFFFFFF00u, .before = {File("work\\a.bin", kCipher)},
     .answer = Answer::True, .after = {File("work\\a.bin", kCipher), File("work\\b.bin", kPlain)}},
    {.name = "SeparateFlag2DeletesSource", .source = "work\\a.bin", .destination = "work\\b.bin", .deleteSource = 2,
     .before = {File("work\\a.bin", kPlain)}, .answer = Answer::True, .after = {File("work\\b.bin", kCipher)}},
    // Another spelling of the same file is the same file: refused without DeleteSource.
    {.name = "OtherLetterCaseIsTheSameFile", .source = "work\\a.bin", .destination = "WORK\\A.BIN",
     .before = {File("work\\a.bin", kPlain)}, .answer = Answer::False, .after = {File("work\\a.bin", kPlain)}},

    // Folders.
    {.name = "FolderAsSource", .source = "work\\dir", .destination = "work\\b.bin", .deleteSource = 1,
     .before = {Folder("work\\dir"), File("work\\dir\\keep.bin", kKeep)}, .answer = Answer::False,
     .after = {Folder("work\\dir"), File("work\\dir\\keep.bin", kKeep)}},
    {.name = "FolderAsSourceInPlace", .source = "work\\dir", .destination = "work\\dir", .deleteSource = 1,
     .before = {Folder("work\\dir"), File("work\\dir\\keep.bin", kKeep)}, .answer = Answer::False,
     .after = {Folder("work\\dir"), File("work\\dir\\keep.bin", kKeep)}},
    {.name = "FolderAsDestination", .source = "work\\a.bin", .destination = "work\\dir", .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain), Folder("work\\dir"), File("work\\dir\\keep.bin", kKeep)},
     .answer = Answer::False, .lastError = ERROR_ACCESS_DENIED,
     .after = {File("work\\a.bin", kPlain), Folder("work\\dir"), File("work\\dir\\keep.bin", kKeep)}},
    {.name = "MissingFolderOneLevelIsCreated", .source = "work\\a.bin", .destination = "work\\new\\b.bin",
     .before = {File("work\\a.bin", kPlain)}, .answer = Answer::True,
     .after = {File("work\\a.bin", kPlain), Folder("work\\new"), File("work\\new\\b.bin", kCipher)}},
    {.name = "MissingFoldersTwoLevelsAreRefused", .source = "work\\a.bin", .destination = "work\\new\\deeper\\b.bin",
     .deleteSource = 1, .before = {File("work\\a.bin", kPlain)}, .answer = Answer::False,
     .after = {File("work\\a.bin", kPlain)}},

    // Read-only files. Windows refuses to delete, empty or replace a read-only file; the
    // library keeps to that under Wine too, so nothing read-only is ever destroyed.
    {.name = "ReadOnlyDestination", .source = "work\\a.bin", .destination = "work\\b.bin", .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain), ReadOnlyFile("work\\b.bin", kOld)}, .answer = Answer::False,
     .lastError = ERROR_ACCESS_DENIED, .after = {File("work\\a.bin", kPlain), ReadOnlyFile("work\\b.bin", kOld)}},
    {.name = "ReadOnlyDestinationDecrypt", .op = Op::Decrypt, .source = "work\\a.bin", .destination = "work\\b.bin",
     .before = {File("work\\a.bin", kCipher), ReadOnlyFile("work\\b.bin", kOld)}, .answer = Answer::False,
     .lastError = ERROR_ACCESS_DENIED,
     .after = {File("work\\a.bin", kCipher), ReadOnlyFile("work\\b.bin", kOld)}},
    // In place the source cannot be replaced: it stays as it was, the result under tmp_.
    {.name = "ReadOnlySourceInPlace", .source = "work\\a.bin", .destination = "work\\a.bin", .deleteSource = 1,
     .before = {ReadOnlyFile("work\\a.bin", kPlain)}, .answer = Answer::False,
     .after = {ReadOnlyFile("work\\a.bin", kPlain), File("work\\tmp_*_a.bin", kCipher)}},
    {.name = "ReadOnlySourceInPlaceDecrypt", .op = Op::Decrypt, .source = "work\\a.bin",
     .destination = "work\\a.bin", .deleteSource = 1, .before = {ReadOnlyFile("work\\a.bin", kCipher)},
     .answer = Answer::False, .after = {ReadOnlyFile("work\\a.bin", kCipher), File("work\\tmp_*_a.bin", kPlain)}},
    {.name = "ReadOnlySourceSeparateDeleteSource", .source = "work\\a.bin", .destination = "work\\b.bin",
     .deleteSource = 1, .before = {ReadOnlyFile("work\\a.bin", kPlain)}, .answer = Answer::False,
     .after = {ReadOnlyFile("work\\a.bin", kPlain), WritableFile("work\\b.bin", kCipher)}},

    // Files held open elsewhere with no sharing.
    {.name = "SourceHeldElsewhere", .source = "work\\a.bin", .destination = "work\\b.bin", .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain), File("work\\b.bin", kOld)}, .held = "work\\a.bin",
     .answer = Answer::False, .lastError = ERROR_SHARING_VIOLATION,
     .after = {File("work\\a.bin", kPlain), File("work\\b.bin", kOld)}},
    {.name = "SourceHeldElsewhereInPlace", .op = Op::Decrypt, .source = "work\\a.bin", .destination = "work\\a.bin",
     .deleteSource = 1, .before = {File("work\\a.bin", kCipher)}, .held = "work\\a.bin", .answer = Answer::False,
     .lastError = ERROR_SHARING_VIOLATION, .after = {File("work\\a.bin", kCipher)}},
    {.name = "DestinationHeldElsewhere", .source = "work\\a.bin", .destination = "work\\b.bin", .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain), File("work\\b.bin", kOld)}, .held = "work\\b.bin",
     .answer = Answer::False, .lastError = ERROR_SHARING_VIOLATION,
     .after = {File("work\\a.bin", kPlain), File("work\\b.bin", kOld)}},
    {.name = "DestinationHeldElsewhereDecrypt", .op = Op::Decrypt, .source = "work\\a.bin",
     .destination = "work\\b.bin", .before = {File("work\\a.bin", kCipher), File("work\\b.bin", kOld)},
     .held = "work\\b.bin", .answer = Answer::False, .lastError = ERROR_SHARING_VIOLATION,
     .after = {File("work\\a.bin", kCipher), File("work\\b.bin", kOld)}},

    // Double-byte characters whose second byte is 5C, in folder and file names: no such byte
    // may count as a backslash, or the temporary name lands in the wrong folder and the
    // destination's folder part grows a level.
    {.name = "Dbcs936InPlaceEncrypt", .codePage = 936, .source = "work\\d" + k936 + "\\f" + k936,
     .destination = "work\\d" + k936 + "\\f" + k936, .deleteSource = 1,
     .before = {Folder("work\\d" + k936), File("work\\d" + k936 + "\\f" + k936, kPlain)}, .answer = Answer::True,
     .after = {Folder("work\\d" + k936), File("work\\d" + k936 + "\\f" + k936, kCipher)}},
    {.name = "Dbcs936InPlaceDecrypt", .codePage = 936, .op = Op::Decrypt, .source = "work\\" + k936 + "\\" + k936,
     .destination = "work\\" + k936 + "\\" + k936, .deleteSource = 1,
     .before = {Folder("work\\" + k936), File("work\\" + k936 + "\\" + k936, kCipher)}, .answer = Answer::True,
     .after = {Folder("work\\" + k936), File("work\\" + k936 + "\\" + k936, kPlain)}},
    {.name = "Dbcs936NewFolder", .codePage = 936, .source = "work\\d" + k936 + "\\f" + k936,
     .destination = "work\\n" + k936 + "\\o" + k936 + ".bin", .deleteSource = 1,
     .before = {Folder("work\\d" + k936), File("work\\d" + k936 + "\\f" + k936, kPlain)}, .answer = Answer::True,
     .after = {Folder("work\\d" + k936), Folder("work\\n" + k936), File("work\\n" + k936 + "\\o" + k936 + ".bin", kCipher)}},
    {.name = "Dbcs936TwoNewFoldersAreRefused", .codePage = 936, .source = "work\\f" + k936,
     .destination = "work\\n" + k936 + "\\m" + k936 + "\\o.bin", .deleteSource = 1,
     .before = {File("work\\f" + k936, kPlain)}, .answer = Answer::False, .after = {File("work\\f" + k936, kPlain)}},
    // A read-only source keeps the temporary file, so its name can be read: "tmp_" after the
    // folder's own backslash, the file name whole after the stamp.
    {.name = "Dbcs936ReadOnlyInPlace", .codePage = 936, .source = "work\\" + k936 + "\\f" + k936,
     .destination = "work\\" + k936 + "\\f" + k936, .deleteSource = 1,
     .before = {Folder("work\\" + k936), ReadOnlyFile("work\\" + k936 + "\\f" + k936, kPlain)},
     .answer = Answer::False,
     .after = {Folder("work\\" + k936), ReadOnlyFile("work\\" + k936 + "\\f" + k936, kPlain),
               File("work\\" + k936 + "\\tmp_*_f" + k936, kCipher)}},
    {.name = "Dbcs932InPlaceEncrypt", .codePage = 932, .source = "work\\" + kHyo + "\\" + kSo,
     .destination = "work\\" + kHyo + "\\" + kSo, .deleteSource = 1,
     .before = {Folder("work\\" + kHyo), File("work\\" + kHyo + "\\" + kSo, kPlain)}, .answer = Answer::True,
     .after = {Folder("work\\" + kHyo), File("work\\" + kHyo + "\\" + kSo, kCipher)}},
    {.name = "Dbcs932InPlaceDecrypt", .codePage = 932, .op = Op::Decrypt,
     .source = "work\\" + kSo + kHyo + "\\" + kHyo + ".cfg", .destination = "work\\" + kSo + kHyo + "\\" + kHyo + ".cfg",
     .deleteSource = 1,
     .before = {Folder("work\\" + kSo + kHyo), File("work\\" + kSo + kHyo + "\\" + kHyo + ".cfg", kCipher)},
     .answer = Answer::True,
     .after = {Folder("work\\" + kSo + kHyo), File("work\\" + kSo + kHyo + "\\" + kHyo + ".cfg", kPlain)}},
    {.name = "Dbcs932ReadOnlyInPlace", .codePage = 932, .source = "work\\" + kHyo + "\\" + kSo + kHyo,
     .destination = "work\\" + kHyo + "\\" + kSo + kHyo, .deleteSource = 1,
     .before = {Folder("work\\" + kHyo), ReadOnlyFile("work\\" + kHyo + "\\" + kSo + kHyo, kPlain)},
     .answer = Answer::False,
     .after = {Folder("work\\" + kHyo), ReadOnlyFile("work\\" + kHyo + "\\" + kSo + kHyo, kPlain),
               File("work\\" + kHyo + "\\tmp_*_" + kSo + kHyo, kCipher)}},
    {.name = "Dbcs932NewFolder", .codePage = 932, .source = "work\\" + kHyo + "\\" + kSo,
     .destination = "work\\" + kSo + kHyo + "\\o" + kHyo,
     .before = {Folder("work\\" + kHyo), File("work\\" + kHyo + "\\" + kSo, kPlain)},
     .answer = Answer::True,
     .after = {Folder("work\\" + kHyo), File("work\\" + kHyo + "\\" + kSo, kPlain), Folder("work\\" + kSo + kHyo),
               File("work\\" + kSo + kHyo + "\\o" + kHyo, kCipher)}},
    {.name = "Dbcs932TwoNewFoldersAreRefused", .codePage = 932, .source = "work\\" + kSo,
     .destination = "work\\" + kHyo + "\\" + kSo + "\\o.bin", .deleteSource = 1,
     .before = {File("work\\" + kSo, kPlain)}, .answer = Answer::False, .after = {File("work\\" + kSo, kPlain)}},

    // Paths near and beyond MAX_PATH (260 with the terminating zero). Either answer is
    // right, as long as the disk matches it: the result where it was asked for, or the
    // source untouched and nothing new anywhere.
    {.name = "Destination259", .source = "work\\a.bin", .destination = kDeep + "\\{=259}", .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain), Folder(kDeep)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=259}", kCipher)},
     .afterFalse = {File("work\\a.bin", kPlain), Folder(kDeep)}},
    {.name = "Destination260", .source = "work\\a.bin", .destination = kDeep + "\\{=260}", .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain), Folder(kDeep)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=260}", kCipher)},
     .afterFalse = {File("work\\a.bin", kPlain), Folder(kDeep)}},
    {.name = "Destination261", .source = "work\\a.bin", .destination = kDeep + "\\{=261}", .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain), Folder(kDeep)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=261}", kCipher)},
     .afterFalse = {File("work\\a.bin", kPlain), Folder(kDeep)}},
    {.name = "Destination300", .source = "work\\a.bin", .destination = kDeep + "\\{=300}", .deleteSource = 1,
     .before = {File("work\\a.bin", kPlain), Folder(kDeep)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=300}", kCipher)},
     .afterFalse = {File("work\\a.bin", kPlain), Folder(kDeep)}},
    {.name = "DestinationInNewFolder259", .source = "work\\a.bin", .destination = "work\\{=259}\\b.bin",
     .before = {File("work\\a.bin", kPlain)}, .answer = Answer::Either,
     .after = {File("work\\a.bin", kPlain), Folder("work\\{=253}"), File("work\\{=259}\\b.bin", kCipher)},
     .afterFalse = {File("work\\a.bin", kPlain)}},
    {.name = "DestinationInNewFolder300", .source = "work\\a.bin", .destination = "work\\{=300}\\b.bin",
     .before = {File("work\\a.bin", kPlain)}, .answer = Answer::Either,
     .after = {File("work\\a.bin", kPlain), Folder("work\\{=294}"), File("work\\{=300}\\b.bin", kCipher)},
     .afterFalse = {File("work\\a.bin", kPlain)}},
    {.name = "Source259", .source = kDeep + "\\{=259}", .destination = "work\\b.bin", .deleteSource = 1,
     .before = {Folder(kDeep), File(kDeep + "\\{=259}", kPlain)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File("work\\b.bin", kCipher)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=259}", kPlain)}},
    {.name = "Source260", .source = kDeep + "\\{=260}", .destination = "work\\b.bin", .deleteSource = 1,
     .before = {Folder(kDeep), File(kDeep + "\\{=260}", kPlain)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File("work\\b.bin", kCipher)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=260}", kPlain)}},
    {.name = "Source261", .source = kDeep + "\\{=261}", .destination = "work\\b.bin", .deleteSource = 1,
     .before = {Folder(kDeep), File(kDeep + "\\{=261}", kPlain)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File("work\\b.bin", kCipher)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=261}", kPlain)}},
    {.name = "Source300", .source = kDeep + "\\{=300}", .destination = "work\\b.bin", .deleteSource = 1,
     .before = {Folder(kDeep), File(kDeep + "\\{=300}", kPlain)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File("work\\b.bin", kCipher)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=300}", kPlain)}},
    // In place the temporary name is 22 characters longer: 237 gives 259, 238 gives 260.
    {.name = "InPlace237", .source = kDeep + "\\{=237}", .destination = kDeep + "\\{=237}", .deleteSource = 1,
     .before = {Folder(kDeep), File(kDeep + "\\{=237}", kPlain)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=237}", kCipher)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=237}", kPlain)}},
    {.name = "InPlace238", .source = kDeep + "\\{=238}", .destination = kDeep + "\\{=238}", .deleteSource = 1,
     .before = {Folder(kDeep), File(kDeep + "\\{=238}", kPlain)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=238}", kCipher)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=238}", kPlain)}},
    {.name = "InPlace239", .source = kDeep + "\\{=239}", .destination = kDeep + "\\{=239}", .deleteSource = 1,
     .before = {Folder(kDeep), File(kDeep + "\\{=239}", kPlain)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=239}", kCipher)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=239}", kPlain)}},
    {.name = "InPlace259", .op = Op::Decrypt, .source = kDeep + "\\{=259}", .destination = kDeep + "\\{=259}",
     .deleteSource = 1, .before = {Folder(kDeep), File(kDeep + "\\{=259}", kCipher)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=259}", kPlain)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=259}", kCipher)}},
    {.name = "InPlace300", .source = kDeep + "\\{=300}", .destination = kDeep + "\\{=300}", .deleteSource = 1,
     .before = {Folder(kDeep), File(kDeep + "\\{=300}", kPlain)}, .answer = Answer::Either,
     .after = {Folder(kDeep), File(kDeep + "\\{=300}", kCipher)},
     .afterFalse = {Folder(kDeep), File(kDeep + "\\{=300}", kPlain)}},
};
// clang-format on

class BadFileInput : public DllTest, public ::testing::WithParamInterface<FileCase> {
protected:
    void SetUp() override {
        DllTest::SetUp();
        root = dir.Path();
    }
    void TearDown() override { Wipe(root); }

    // The full path of a case's relative path, "{=N}" expanded.
    std::string Full(const std::string& relative) const {
        const std::string full = root + "\\" + relative;
        const std::size_t at = full.find("{=");
        if (at == std::string::npos) return full;
        const std::size_t end = full.find('}', at);
        const std::size_t want = std::stoul(full.substr(at + 2, end - at - 2));
        const std::size_t rest = full.size() - (end + 1 - at);
        if (want <= rest) throw std::logic_error("path longer than " + std::to_string(want) + " already: " + full);
        return full.substr(0, at) + std::string(want - rest, 'n') + full.substr(end + 1);
    }
    std::string Relative(const std::string& relative) const { return Full(relative).substr(root.size() + 1); }

    std::map<std::string, Node> Expected(const std::vector<Entry>& entries) const {
        std::map<std::string, Node> tree{{"work", Node{.folder = true}}};
        for (const Entry& e : entries) tree[Relative(e.path)] = Node{.folder = e.folder, .bytes = e.bytes};
        return tree;
    }

    // The tree on disk against `entries`: the same paths, kinds and bytes, and the read-only
    // attribute where an entry names it.
    ::testing::AssertionResult DiskHolds(const std::vector<Entry>& entries) const {
        std::map<std::string, Node> actual;
        Walk(root, "", actual);
        std::map<std::string, Node> seen;
        std::map<std::string, bool> readOnly;
        for (const auto& [path, node] : actual) {
            const std::string name = WithoutStamp(path);
            readOnly[name] = node.readOnly;
            seen[name] = Node{.folder = node.folder, .bytes = node.bytes};
        }
        const std::map<std::string, Node> want = Expected(entries);
        std::string problems;
        for (const auto& [path, node] : want) {
            const auto it = seen.find(path);
            if (it == seen.end())
                problems += "\n  missing " + Shown(path);
            else if (it->second != node)
                problems += "\n  " + Shown(path) +
                            (it->second.folder ? " is a folder" : " holds " + ToHex(it->second.bytes)) +
                            (node.folder ? ", want a folder" : ", want " + ToHex(node.bytes));
        }
        for (const auto& [path, node] : seen)
            if (!want.count(path)) problems += "\n  unexpected " + Shown(path) + (node.folder ? " (folder)" : "");
        for (const Entry& e : entries) {
            const auto it = readOnly.find(Relative(e.path));
            if (e.readOnly && it != readOnly.end() && it->second != *e.readOnly)
                problems += "\n  " + Shown(e.path) + (it->second ? " is read-only" : " is not read-only");
        }
        if (problems.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "on disk:" << problems;
    }

    ScratchDir dir;
    std::string root;
};

TEST_P(BadFileInput, AnswersAsDocumentedAndLosesNothing) {
    const FileCase& c = GetParam();
    if (c.codePage != 0 && c.codePage != GetACP()) GTEST_SKIP() << "needs ANSI code page " << c.codePage;
    PutFolder(root + "\\work");
    for (const Entry& e : c.before) {
        if (e.folder)
            PutFolder(Full(e.path));
        else
            PutFile(Full(e.path), e.bytes, e.readOnly.value_or(false));
    }
    ASSERT_TRUE(DiskHolds(c.before)) << "setting up";

    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.held) {
        held = CreateFileW(Unlimited(Full(*c.held)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const std::string source = c.source ? Full(*c.source) : "";
    const std::string destination = c.destination ? Full(*c.destination) : "";
    const void* fn = c.op == Op::Encrypt ? Dll().CommonEncryptFile : Dll().CommonDecryptFile;
    SetLastError(0);
    const CallResult r =
        CallStdcall(fn, {c.source ? Word(source.c_str()) : 0u, c.destination ? Word(destination.c_str()) : 0u,
                         Word(kFileKey), c.deleteSource});
    const DWORD error = GetLastError();
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

    EXPECT_TRUE(Balanced(r));
    ASSERT_LE(r.al(), 1) << "a Boolean";
    if (c.answer != Answer::Either) {
        EXPECT_EQ(r.al(), c.answer == Answer::True ? 1 : 0);
    }
    if (c.lastError != 0) {
        EXPECT_EQ(error, c.lastError);
    }
    const bool answeredTrue = r.al() == 1;
    EXPECT_TRUE(DiskHolds(c.answer == Answer::Either && !answeredTrue ? c.afterFalse : c.after))
        << "answered " << (answeredTrue ? "true" : "false");
}

INSTANTIATE_TEST_SUITE_P(Table, BadFileInput, ::testing::ValuesIn(kFileCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- the table of keys ---------------------------------------------------------------------
//
// The exports widen the key with the thread's ANSI code page and use the low byte of each of
// the first eight UTF-16 units: the byte 80 is U+20AC under 1252 and so gives the DES key
// byte AC; under 932 it is U+0080 and gives 80. A double-byte character is one unit.

struct KnownAnswer {
    std::uint32_t codePage;
    const char* desKey;    // the DES key bytes, hex: documentation of the case
    const char* cipher;    // kPlain enciphered, hex
    const char* checksum;  // MD5 of those cipher bytes, uppercase hex
};

struct KeyCase {
    const char* name = "";
    std::optional<std::string> key = {};  // nullopt: a null pointer; zeros count only in an AnsiString
    std::vector<KnownAnswer> answers = {};
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// A key of ASCII bytes gives the same DES key under every code page.
std::vector<KnownAnswer> EveryCodePage(const char* desKey, const char* cipher, const char* checksum) {
    return {{1252, desKey, cipher, checksum}, {936, desKey, cipher, checksum}, {932, desKey, cipher, checksum}};
}

// clang-format off
const std::vector<KeyCase> kKeyCases = {
    {.name = "Ascii", .key = "file key",
     .answers = EveryCodePage("66696C65206B6579", "DC00C7AC751887BCE4264E7D2E5E3B0858595A",
                              "8B12E03AAF3CD34435F6297317D8440C")},
    {.name = "Null", .key = std::nullopt,
     .answers = EveryCodePage("3F3F3F3F3F3F3F3F", "9A5A166C7F6765D00BE1AC18255A57D158595A",
                              "54E863CB8A031065DF77258F35D14BA4")},
    {.name = "Empty", .key = "",
     .answers = EveryCodePage("3F3F3F3F3F3F3F3F", "9A5A166C7F6765D00BE1AC18255A57D158595A",
                              "54E863CB8A031065DF77258F35D14BA4")},
    // A zero byte ends the key: "k" padded with "?".
    {.name = "ZeroInside", .key = std::string("k\0e", 3),
     .answers = EveryCodePage("6B3F3F3F3F3F3F3F", "360D7ABC9D34618F3D676025AC91A03858595A",
                              "168C57FB7202D596BB32FE5F9AFAB069")},
    // Only the first eight units count; the ninth byte is no part of the key.
    {.name = "NinthByteIgnored", .key = "12345678\x80",
     .answers = EveryCodePage("3132333435363738", "8BB47A0CF0A9626D29D174037A8BF6B658595A",
                              "3C676EDDA2F2C70862DBB6394B5BC411")},
    {.name = "Euro", .key = "\x80",
     .answers = {{1252, "AC3F3F3F3F3F3F3F", "8788385A013E9916F0C8910CC4FE455D58595A", "4B404BB119CE689C1A660E7982596665"},
                 {932, "803F3F3F3F3F3F3F", "52AE6EACE2C9F036C9C14EA807DB949658595A", "A0953FBBD58CB4391E6962BAAE6A534D"}}},
    {.name = "NineEuros", .key = std::string(9, '\x80'),
     .answers = {{1252, "ACACACACACACACAC", "7D681FF8126CC74F37F93B261E37099758595A", "1D8E596C5BF7C096BE683B2F3F6F0336"},
                 {932, "8080808080808080", "38A1C2D1827BA6B2E2347FE260C6591158595A", "FD016ACAFBFFDB9632486AF40D18286A"}}},
    // 1252: U+0160 U+0178; 936 and 932: one double-byte character each.
    {.name = "Bytes8A9F", .key = "\x8A\x9F",
     .answers = {{1252, "60783F3F3F3F3F3F", "848D5797F6F2ADB564D756F849309C1E58595A", "C066D88D6967BFE9200F8BACE3D0FF7B"},
                 {936, "DB3F3F3F3F3F3F3F", "CEE7CE7C2748794C560637809698B96A58595A", "1C71E34A84C1AE8834D8801CDC40B585"},
                 {932, "A53F3F3F3F3F3F3F", "56EDB83E13F97C3D5F3BF05BC610F0A658595A", "2FE11932C660F09D2852ECD5FB885BDD"}}},
    // 936: U+554A; 932: two half-width katakana U+FF70 U+FF61.
    {.name = "BytesB0A1", .key = "\xB0\xA1",
     .answers = {{1252, "B0A13F3F3F3F3F3F", "61E99F5551182D2E5EA1A2E38F25133758595A", "DBD2667451BEAC5E840EA58218AC871A"},
                 {936, "4A3F3F3F3F3F3F3F", "8606F3C3A59ED1ACFEB2DB1E4710F59558595A", "4A6CABCEEC3CE1911210597AE7142C2C"},
                 {932, "70613F3F3F3F3F3F", "19FB07C520C879D55D61B22E64FD104458595A", "B96F794E4158722FFE8563DDC97E6371"}}},
    // 1252: U+2022 and a backslash; 936: U+661E; 932: U+8868.
    {.name = "Bytes955C", .key = "\x95\x5C",
     .answers = {{1252, "225C3F3F3F3F3F3F", "EAFB729473843D487380EE81FC2FEFFB58595A", "AECE05776387C0A6CCA13023BF134529"},
                 {936, "1E3F3F3F3F3F3F3F", "BB691BCF54BF1E952F7D02BD6ECA7D4158595A", "8CCAC83445946EDAB97933278C328C44"},
                 {932, "683F3F3F3F3F3F3F", "3AD916DBDCD4F1B676E580B441C1B1FC58595A", "C923A7E4B503ED1281E1A7070312331C"}}},
};
// clang-format on

class KeyOutsideAscii : public DllTest, public ::testing::WithParamInterface<KeyCase> {
protected:
    void TearDown() override { Wipe(dir.Path()); }
    ScratchDir dir;
};

// Each key through all four exports: the file operations take it zero-terminated, the
// configuration-string operations as an AnsiString of its full length.
TEST_P(KeyOutsideAscii, GivesTheKnownAnswerThroughEveryExport) {
    const KeyCase& c = GetParam();
    const KnownAnswer* answer = nullptr;
    for (const KnownAnswer& a : c.answers)
        if (a.codePage == GetACP()) answer = &a;
    if (answer == nullptr) GTEST_SKIP() << "no known answer under ANSI code page " << GetACP();
    const std::string cipher = HexBytes(answer->cipher);
    const char* fileKey = c.key ? c.key->c_str() : nullptr;

    const std::string plainPath = dir.Path("plain.bin"), cipherPath = dir.Path("cipher.bin"),
                      backPath = dir.Path("back.bin");
    PutFile(plainPath, kPlain, false);
    const CallResult enc = CommonEncryptFile(plainPath.c_str(), cipherPath.c_str(), fileKey, 0);
    EXPECT_TRUE(Balanced(enc));
    EXPECT_EQ(enc.al(), 1);
    EXPECT_EQ(ToHex(GetFile(cipherPath)), answer->cipher) << "DES key " << answer->desKey;
    PutFile(backPath + ".cipher", cipher, false);
    const CallResult dec = CommonDecryptFile((backPath + ".cipher").c_str(), backPath.c_str(), fileKey, 1);
    EXPECT_TRUE(Balanced(dec));
    EXPECT_EQ(dec.al(), 1);
    EXPECT_EQ(GetFile(backPath), kPlain);

    const std::int32_t blocks = LiveBlocks();
    AnsiString source = NewString(kPlain), key = c.key ? NewString(*c.key) : nullptr;
    AnsiString output = nullptr, message = nullptr;
    const CallResult encCfg = GetEncryptCfg(source, key, &output, &message);
    EXPECT_TRUE(Balanced(encCfg));
    EXPECT_EQ(encCfg.al(), 1);
    EXPECT_TRUE(IsLibraryString(output, answer->checksum + cipher, AnsiCodePage())) << "DES key " << answer->desKey;
    Release(output);
    AnsiString encrypted = NewString(answer->checksum + cipher);
    const CallResult decCfg = GetDecryptCfg(encrypted, key, &output, &message);
    EXPECT_TRUE(Balanced(decCfg));
    EXPECT_EQ(decCfg.eax, 1u);
    EXPECT_TRUE(IsLibraryString(output, kPlain, AnsiCodePage()));
    EXPECT_EQ(message, nullptr);
    for (AnsiString* v : {&source, &key, &output, &encrypted}) Release(*v);
    EXPECT_EQ(LiveBlocks(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyOutsideAscii, ::testing::ValuesIn(kKeyCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- the table of configuration-string cases -----------------------------------------------
//
// A caller's variable, before the call:
enum class Var {
    Null,          // the empty string
    Heap,          // a string of borlndmm.dll, reference count 1
    Constant,      // a constant: reference count -1, in a read-only page
    SameAsOutput,  // ErrorMessage only: the very variable passed as Output
    NoAddress,     // the address itself is null
};

// Output and ErrorMessage may be one variable: a call stores into one of them only (Output on
// success, ErrorMessage on failure), so the variable ends up holding the result or the
// message, and its old string is released once.
struct ConfigCase {
    std::string name = {};
    Op op = Op::Encrypt;
    std::optional<std::string> source = {};  // nullopt: a null pointer (the empty AnsiString)
    std::optional<std::string> key = {};
    bool constantInputs = false;  // Source and Key are constants in read-only pages
    Var output = Var::Heap;
    Var message = Var::Heap;
    std::int32_t answer = 0;
    // What the call stores: Output on success, ErrorMessage otherwise; nullopt: neither.
    std::optional<std::string> stored = {};
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

// MD5("a\0b") in uppercase hex (Python's hashlib): three bytes, no whole block, so the cipher
// bytes are the plain bytes under any key.
const std::string kZeroInsidePlain("a\0b", 3);
const std::string kZeroInsideEncrypted = "70350F6027BCE3713F6B76473084309B" + kZeroInsidePlain;
// MD5 of nothing (RFC 1321, A.5).
constexpr char kEmptyDigest[] = "D41D8CD98F00B204E9800998ECF8427E";

std::vector<ConfigCase> ConfigCases() {
    std::vector<ConfigCase> cases = {
        {.name = "EncryptNullSource", .source = std::nullopt, .answer = 0, .stored = kEncryptNoSource},
        {.name = "DecryptNullSource",
         .op = Op::Decrypt,
         .source = std::nullopt,
         .answer = 0,
         .stored = kDecryptNoSource},
        {.name = "EncryptZeroInsideSource", .source = kZeroInsidePlain, .answer = 1, .stored = kZeroInsideEncrypted},
        {.name = "DecryptZeroInsideSource",
         .op = Op::Decrypt,
         .source = kZeroInsideEncrypted,
         .answer = 1,
         .stored = kZeroInsidePlain},
        {.name = "DecryptZeroInsideChecksum",
         .op = Op::Decrypt,
         .source = kAbcEncrypted.substr(0, 16) + std::string(1, '\0') + kAbcEncrypted.substr(17),
         .answer = -1,
         .stored = kDecryptChecksum},
        // The digest of an empty payload matches, and there is nothing to decrypt.
        {.name = "Decrypt32EmptyDigest",
         .op = Op::Decrypt,
         .source = kEmptyDigest,
         .answer = 0,
         .stored = kDecryptFailed},
        {.name = "Decrypt32EmptyDigestLowercase",
         .op = Op::Decrypt,
         .source = "d41d8cd98f00b204e9800998ecf8427e",
         .answer = -1,
         .stored = kDecryptChecksum},
        {.name = "Decrypt32OtherDigest",
         .op = Op::Decrypt,
         .source = kAbcEncrypted.substr(0, 32),
         .answer = -1,
         .stored = kDecryptChecksum},

        // Constants in read-only pages, as Output, as ErrorMessage, as Source and Key.
        {.name = "EncryptIntoConstants",
         .source = "abc",
         .output = Var::Constant,
         .message = Var::Constant,
         .answer = 1,
         .stored = kAbcEncrypted},
        {.name = "EncryptFailsBesideConstants",
         .source = std::nullopt,
         .output = Var::Constant,
         .message = Var::Constant,
         .answer = 0,
         .stored = kEncryptNoSource},
        {.name = "DecryptIntoConstants",
         .op = Op::Decrypt,
         .source = kAbcEncrypted,
         .output = Var::Constant,
         .message = Var::Constant,
         .answer = 1,
         .stored = "abc"},
        {.name = "DecryptMismatchBesideConstants",
         .op = Op::Decrypt,
         .source = "x",
         .output = Var::Constant,
         .message = Var::Constant,
         .answer = -1,
         .stored = kDecryptChecksum},
        {.name = "ConstantSourceAndKey",
         .op = Op::Decrypt,
         .source = kAbcEncrypted,
         .key = "constant key",
         .constantInputs = true,
         .answer = 1,
         .stored = "abc"},
        {.name = "ConstantSourceAndKeyEncrypt",
         .source = "abc",
         .key = "constant key",
         .constantInputs = true,
         .output = Var::Null,
         .message = Var::Null,
         .answer = 1,
         .stored = kAbcEncrypted},

        // Output and ErrorMessage the same variable.
        {.name = "SameVariableSuccess",
         .source = "abc",
         .message = Var::SameAsOutput,
         .answer = 1,
         .stored = kAbcEncrypted},
        {.name = "SameVariableFailure",
         .source = std::nullopt,
         .message = Var::SameAsOutput,
         .answer = 0,
         .stored = kEncryptNoSource},
        {.name = "SameVariableDecryptSuccess",
         .op = Op::Decrypt,
         .source = kAbcEncrypted,
         .message = Var::SameAsOutput,
         .answer = 1,
         .stored = "abc"},
        {.name = "SameVariableDecryptMismatch",
         .op = Op::Decrypt,
         .source = "x",
         .message = Var::SameAsOutput,
         .answer = -1,
         .stored = kDecryptChecksum},
        {.name = "SameConstantVariableSuccess",
         .source = "abc",
         .output = Var::Constant,
         .message = Var::SameAsOutput,
         .answer = 1,
         .stored = kAbcEncrypted},
        {.name = "SameConstantVariableFailure",
         .op = Op::Decrypt,
         .source = std::nullopt,
         .output = Var::Constant,
         .message = Var::SameAsOutput,
         .answer = 0,
         .stored = kDecryptNoSource},
        {.name = "SameEmptyVariableSuccess",
         .op = Op::Decrypt,
         .source = kAbcEncrypted,
         .output = Var::Null,
         .message = Var::SameAsOutput,
         .answer = 1,
         .stored = "abc"},

        // Null addresses: refused, 0, neither variable touched, on the success path and on the
        // failure path alike.
        {.name = "NullOutputAddress", .source = "abc", .output = Var::NoAddress, .answer = 0},
        {.name = "NullOutputAddressFailurePath", .source = std::nullopt, .output = Var::NoAddress, .answer = 0},
        {.name = "NullOutputAddressDecrypt",
         .op = Op::Decrypt,
         .source = kAbcEncrypted,
         .output = Var::NoAddress,
         .answer = 0},
        {.name = "NullMessageAddressEncrypt", .source = std::nullopt, .message = Var::NoAddress, .answer = 0},
        {.name = "NullMessageAddress",
         .op = Op::Decrypt,
         .source = kAbcEncrypted,
         .message = Var::NoAddress,
         .answer = 0},
        {.name = "NullMessageAddressMismatchPath",
         .op = Op::Decrypt,
         .source = "x",
         .message = Var::NoAddress,
         .answer = 0},
        {.name = "NullBothAddresses",
         .source = "abc",
         .output = Var::NoAddress,
         .message = Var::NoAddress,
         .answer = 0},
        {.name = "NullBothAddressesDecrypt",
         .op = Op::Decrypt,
         .source = std::nullopt,
         .output = Var::NoAddress,
         .message = Var::NoAddress,
         .answer = 0},
    };
    // 1 to 31 bytes: shorter than any digest, so the checksum never matches. The prefixes of a
    // valid encrypted string are the hardest such input.
    for (std::size_t n = 1; n <= 31; ++n)
        cases.push_back({.name = std::string("DecryptLength").append(std::to_string(n)),
                         .op = Op::Decrypt,
                         .source = kAbcEncrypted.substr(0, n),
                         .answer = -1,
                         .stored = kDecryptChecksum});
    return cases;
}

class BadConfigInput : public DllTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(BadConfigInput, AnswersAsDocumentedWithoutLeakOrWrite) {
    const ConfigCase& c = GetParam();
    const std::int32_t baseline = LiveBlocks();
    {
        // Inputs.
        std::unique_ptr<ReadOnlyString> constSource, constKey;
        AnsiString heapSource = nullptr, heapKey = nullptr;
        if (c.constantInputs) {
            if (c.source) constSource = std::make_unique<ReadOnlyString>(*c.source);
            if (c.key) constKey = std::make_unique<ReadOnlyString>(*c.key);
        } else {
            heapSource = c.source ? NewString(*c.source) : nullptr;
            heapKey = c.key ? NewString(*c.key) : nullptr;
        }
        const char* source = constSource ? constSource->get() : heapSource;
        const char* key = constKey ? constKey->get() : heapKey;

        // The caller's variables.
        const ReadOnlyString constOutput("a constant output"), constMessage("a constant message", 936);
        const auto initial = [](Var v, const ReadOnlyString& constant, const char* text) -> AnsiString {
            if (v == Var::Heap) return NewString(text);
            if (v == Var::Constant) return constant.get();
            return nullptr;
        };
        AnsiString output = initial(c.output, constOutput, "an old output");
        AnsiString message = initial(c.message, constMessage, "an old message");
        AnsiString* outputAddress = c.output == Var::NoAddress ? nullptr : &output;
        AnsiString* messageAddress = c.message == Var::NoAddress      ? nullptr
                                     : c.message == Var::SameAsOutput ? &output
                                                                      : &message;
        const AnsiString oldOutput = output, oldMessage = message;
        const std::int32_t before = LiveBlocks();

        const CallResult r = c.op == Op::Encrypt ? GetEncryptCfg(source, key, outputAddress, messageAddress)
                                                 : GetDecryptCfg(source, key, outputAddress, messageAddress);
        ASSERT_TRUE(Balanced(r));
        const std::int32_t answer = c.op == Op::Encrypt ? r.al() : static_cast<std::int32_t>(r.eax);
        EXPECT_EQ(answer, c.answer);

        // The variable the call stores into holds a string of the library's; the other one is
        // as it was.
        const bool success = c.answer == 1;
        const Var targetKind = !c.stored ? Var::NoAddress : success ? c.output : c.message;
        const Var storedInto = targetKind == Var::SameAsOutput ? c.output : targetKind;
        AnsiString* target = !c.stored ? nullptr : success ? outputAddress : messageAddress;
        if (target != nullptr) {
            EXPECT_TRUE(IsLibraryString(*target, *c.stored, success ? AnsiCodePage() : kMessageCodePage));
        }
        if (outputAddress != nullptr && outputAddress != target) {
            EXPECT_EQ(output, oldOutput) << "Output changed";
            if (c.output == Var::Heap) {
                EXPECT_TRUE(IsLibraryString(output, "an old output", 1252));
            }
        }
        if (messageAddress != nullptr && messageAddress != target && c.message != Var::SameAsOutput) {
            EXPECT_EQ(message, oldMessage) << "ErrorMessage changed";
            if (c.message == Var::Heap) {
                EXPECT_TRUE(IsLibraryString(message, "an old message", 1252));
            }
        }
        // One block made for the stored string, the old one freed when it was the variable's own.
        const std::int32_t made = c.stored && !c.stored->empty() ? 1 : 0;
        const std::int32_t freed = target != nullptr && storedInto == Var::Heap ? 1 : 0;
        EXPECT_EQ(LiveBlocks(), before + made - freed);

        EXPECT_TRUE(constOutput.Intact());
        EXPECT_TRUE(constMessage.Intact());
        if (constSource) {
            EXPECT_TRUE(constSource->Intact());
        }
        if (constKey) {
            EXPECT_TRUE(constKey->Intact());
        }
        if (heapSource) {
            EXPECT_TRUE(IsLibraryString(heapSource, *c.source, 1252)) << "Source changed";
        }
        if (heapKey) {
            EXPECT_TRUE(IsLibraryString(heapKey, *c.key, 1252)) << "Key changed";
        }
        for (AnsiString* v : {&output, &message, &heapSource, &heapKey}) Release(*v);
    }
    EXPECT_EQ(LiveBlocks(), baseline);
}

INSTANTIATE_TEST_SUITE_P(Table, BadConfigInput, ::testing::ValuesIn(ConfigCases()),
                         [](const auto& p) { return p.param.name; });

// The CTest runs name the ANSI code page they set up; a run that did not get it would skip
// the cases bound to it without a word.
TEST(BadInputCodePage, IsTheOneTheRunAskedFor) {
    const char* expected = std::getenv("VEXO_EXPECT_ACP");
    if (expected == nullptr) GTEST_SKIP() << "VEXO_EXPECT_ACP not set";
    EXPECT_EQ(GetACP(), std::stoul(expected));
}

}  // namespace
}  // namespace vexo::test
