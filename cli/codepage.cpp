/*
 * Wraps the platform's code page conversion for the command line, turning its refusals into
 * UsageError for a bad option or key and ToolFailure for a thread switch.
 */
#include "cli/codepage.h"

#include <charconv>

#include "cli/errors.h"

namespace vexo::cli {

namespace {

// "--codepage 936: " and the refusal's reason.
std::string Named(std::uint32_t codePage, const platform::CodePageRefusal& refusal) {
    return "--codepage " + std::to_string(codePage) + ": " + refusal.what();
}

platform::HostCodePage Open(std::uint32_t codePage) {
    try {
        return platform::HostCodePage(codePage);
    } catch (const platform::CodePageRefusal& e) {
        throw UsageError(Named(codePage, e));
    }
}

}  // namespace

HostCodePage::HostCodePage(std::uint32_t codePage) : page_(Open(codePage)) {}

std::string HostCodePage::KeyFor(const std::string& key) const {
    try {
        return page_.KeyFor(key);
    } catch (const platform::CodePageRefusal& e) {
        throw UsageError(Named(CodePage(), e));
    }
}

// The try covers the initializer list, where the switch can be refused. The handler dereferences
// `page`, so a null page must never raise a refusal.
HostCodePage::Scope::Scope(const HostCodePage* page) try : scope_(page ? &page->page_ : nullptr) {
} catch (const platform::CodePageRefusal& e) {
    throw ToolFailure(Named(page->CodePage(), e));
}

std::uint32_t ParseCodePage(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // from_chars skips no blanks and takes no sign; "936x" parses as 936 but leaves `stop` short
    // of `end`, and "70000" fits 32 bits, so needs the range test.
    if (text.empty() || ec != std::errc() || stop != end || value == 0 || value > 65535)
        throw UsageError("--codepage: '" + text + "' is no code page number (say 1252, 936 or 932)");
    return value;
}

}  // namespace vexo::cli
