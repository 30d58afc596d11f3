#include "cli/help_layout.h"

#include <algorithm>

namespace vexo::cli {

namespace {

constexpr std::size_t kPlainWidth = 80;
constexpr std::size_t kLeastWidth = 20;

// Where the further lines of `line` start (see the header).
std::size_t Hang(const std::string& line, std::size_t width) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t gap = line.find("  ", indent);
    if (gap == std::string::npos) return std::min(indent, width / 2);
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text == std::string::npos || text > width / 2) return std::min(indent, width / 2);
    return text;
}

// `line` (without its line end) broken into lines of at most `width`.
void Break(const std::string& line, std::size_t width, std::string& out) {
    const std::size_t hang = Hang(line, width);
    const std::string lead(hang, ' ');
    std::size_t at = 0;
    std::string current;  // the line being filled
    bool first = true;
    const auto finish = [&] {
        while (!current.empty() && current.back() == ' ') current.pop_back();
        out += current + "\n";
        current = lead;
        first = false;
    };
    // The first line keeps its indentation and the gaps of its head.
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    current = line.substr(0, indent);
    at = indent;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        std::string word = line.substr(at, end - at);
        std::size_t spaces = 0;  // after the word
        while (end + spaces < line.size() && line[end + spaces] == ' ') ++spaces;
        at = end + spaces;
        const bool fresh = current.size() == (first ? indent : hang);
        if (!fresh && current.size() + word.size() > width) finish();
        while (current.size() + word.size() > width) {  // a word wider than the room it has
            const std::size_t room = width > current.size() ? width - current.size() : 0;
            current += word.substr(0, room);
            word.erase(0, room);
            finish();
        }
        current += word;
        // Gaps of the head of an entry stay as they are; elsewhere one space joins two words.
        if (at < line.size()) current += first && at <= hang ? std::string(spaces, ' ') : " ";
    }
    finish();
}

}  // namespace

std::size_t HelpWidth(bool terminal, unsigned columns) {
    if (!terminal || columns == 0) return kPlainWidth;
    return std::max<std::size_t>(columns - 1, kLeastWidth);
}

std::string LayOut(const std::string& text, std::size_t width) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.size() <= width)
            out += line + "\n";
        else
            Break(line, width, out);
        at = end + 1;
    }
    if (!text.empty() && text.back() != '\n') out.pop_back();
    return out;
}

}  // namespace vexo::cli
