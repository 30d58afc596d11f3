// The POSIX backend of host_codepage.h: glibc's iconv tables.
#include "platform/host_codepage.h"

#include <iconv.h>

#include <cerrno>

#include "platform/platform.h"

namespace vexo::platform {

namespace {

// iconv_open's answer for a name it does not know.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Whether iconv can convert from `from` to `to`.
bool IconvKnows(const char* from, const char* to) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == kNoConverter) return false;
    iconv_close(cd);
    return true;
}

// `bytes` converted from the encoding `from` to `to` (iconv names). Nothing when iconv knows
// either name not, when `bytes` is no valid text in `from` or ends inside a character, or when
// it holds a character that `to` cannot represent.
std::optional<std::string> IconvConvert(const std::string& bytes, const char* from, const char* to) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == kNoConverter) return std::nullopt;

    std::string text(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());  // iconv does not write through it
    std::size_t inLeft = bytes.size();
    std::size_t done = 0;
    bool ok = true;
    for (bool flushing = false;;) {
        char* out = text.data() + done;
        std::size_t outLeft = text.size() - done;
        const std::size_t r =
            flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft) : iconv(cd, &in, &inLeft, &out, &outLeft);
        done = text.size() - outLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // then the shift sequence back to the initial state, if any
        } else if (errno == E2BIG) {
            text.resize(text.size() * 2);
        } else {
            ok = false;  // EILSEQ: invalid in `from` or not representable in `to`; EINVAL: cut off
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    text.resize(done);
    return text;
}

constexpr char kKeyEncoding[] = "UTF-8";  // the library's own reading of key bytes here
constexpr char kUnits[] = "UTF-16LE";     // no byte order mark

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

std::optional<std::string> FromCp936(const std::string& bytes, const std::string& target) {
    if (auto text = IconvConvert(bytes, "CP936", target.c_str())) return text;
    // A glibc without the CP936 name still has GBK, of which code page 936 is the same table.
    if (IconvKnows("CP936", target.c_str())) return std::nullopt;
    return IconvConvert(bytes, "GBK", target.c_str());
}

HostCodePage::HostCodePage(std::uint32_t codePage) : codePage_(codePage), converter_(ConverterName(codePage)) {
    if (converter_.empty()) throw CodePageRefusal("this system has no conversion for that code page");
}

std::string HostCodePage::KeyFor(const std::string& key) const {
    const std::string text = key.substr(0, key.find('\0'));
    if (!IconvConvert(text, kKeyEncoding, kUnits)) throw CodePageRefusal("the key is not valid UTF-8 text");
    const auto hostBytes = IconvConvert(text, kKeyEncoding, converter_.c_str());
    if (!hostBytes)
        throw CodePageRefusal("the key holds a character that code page " + std::to_string(codePage_) +
                              " does not have");
    const auto units = IconvConvert(*hostBytes, converter_.c_str(), kUnits);
    if (!units || units->size() % 2 != 0)
        throw CodePageRefusal("the key does not convert back from code page " + std::to_string(codePage_));
    std::u16string wide;
    for (std::size_t i = 0; i < units->size(); i += 2)
        wide += static_cast<char16_t>(static_cast<unsigned char>((*units)[i]) |
                                      static_cast<unsigned char>((*units)[i + 1]) << 8);
    // The library widens these bytes back to `wide` itself (platform.h: lossless for every unit
    // a code page yields); checked, as a key that came out otherwise would silently differ.
    std::string bytes = Utf16ToAnsi(wide);
    if (AnsiToUtf16(bytes) != wide) throw CodePageRefusal("the key cannot be passed on unchanged");
    return bytes;
}

std::string KeyFileText(const std::string& bytes) { return bytes; }

bool HostCodePage::ReachesPath(const std::string&) const { return true; }

HostCodePage::Scope::Scope(const HostCodePage*) {}

HostCodePage::Scope::~Scope() = default;

}  // namespace vexo::platform
