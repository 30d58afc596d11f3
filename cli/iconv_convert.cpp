#include "cli/iconv_convert.h"

#include <iconv.h>

#include <cerrno>

namespace vexo::cli {

namespace {

// iconv_open's answer for a name it does not know.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

bool IconvKnows(const char* from, const char* to) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == kNoConverter) return false;
    iconv_close(cd);
    return true;
}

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

}  // namespace vexo::cli
