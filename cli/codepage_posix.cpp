// The POSIX backend of codepage.h: glibc's iconv tables.
#include "cli/codepage.h"

#include "cli/errors.h"
#include "cli/iconv_convert.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

constexpr char kKeyEncoding[] = "UTF-8";  // the library's own reading of key bytes here
constexpr char kUnits[] = "UTF-16LE";     // no byte order mark

std::string Named(std::uint32_t codePage) { return "--codepage " + std::to_string(codePage); }

// iconv's name for a Windows code page: CPnnn for most, WINDOWS-nnn in some builds, and the two
// that Windows numbers but iconv names otherwise.
std::string ConverterName(std::uint32_t codePage) {
    if (codePage == 65001) return "UTF-8";
    if (codePage == 54936) return "GB18030";
    for (const std::string prefix : {"CP", "WINDOWS-"}) {
        const std::string name = prefix + std::to_string(codePage);
        if (IconvKnows(kKeyEncoding, name.c_str()) && IconvKnows(name.c_str(), kUnits)) return name;
    }
    return "";
}

}  // namespace

HostCodePage::HostCodePage(std::uint32_t codePage) : codePage_(codePage), converter_(ConverterName(codePage)) {
    if (converter_.empty()) throw UsageError(Named(codePage) + ": this system has no conversion for that code page");
}

std::string HostCodePage::KeyFor(const std::string& key) const {
    const std::string text = key.substr(0, key.find('\0'));
    if (!IconvConvert(text, kKeyEncoding, kUnits))
        throw UsageError(Named(codePage_) + ": the key is not valid UTF-8 text");
    const auto hostBytes = IconvConvert(text, kKeyEncoding, converter_.c_str());
    if (!hostBytes)
        throw UsageError(Named(codePage_) + ": the key holds a character that code page " + std::to_string(codePage_) +
                         " does not have");
    const auto units = IconvConvert(*hostBytes, converter_.c_str(), kUnits);
    if (!units || units->size() % 2 != 0)
        throw UsageError(Named(codePage_) + ": the key does not convert back from code page " +
                         std::to_string(codePage_));
    std::u16string wide;
    for (std::size_t i = 0; i < units->size(); i += 2)
        wide += static_cast<char16_t>(static_cast<unsigned char>((*units)[i]) |
                                      static_cast<unsigned char>((*units)[i + 1]) << 8);
    // The library widens these bytes back to `wide` itself (platform.h: lossless for every unit
    // a code page yields); checked, as a key that came out otherwise would silently differ.
    std::string bytes = platform::Utf16ToAnsi(wide);
    if (platform::AnsiToUtf16(bytes) != wide)
        throw UsageError(Named(codePage_) + ": the key cannot be passed on unchanged");
    return bytes;
}

bool HostCodePage::ReachesPath(const std::string&) const { return true; }

HostCodePage::Scope::Scope(const HostCodePage*) {}

HostCodePage::Scope::~Scope() = default;

}  // namespace vexo::cli
