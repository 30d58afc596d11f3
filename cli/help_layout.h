// The tool's help laid out for the width it is read at.
//
// The help is written as logical lines: a paragraph, or an entry that names something (an
// option, an exit code) and then says what it is after a gap of two spaces or more. A line
// wider than the width is broken at spaces, and its further lines are indented to where its
// text starts:
//
//   | the line                                   | further lines start under               |
//   |--------------------------------------------|-----------------------------------------|
//   | "  -n, --no-clobber    keep a DEST that..." | "keep": after the first wide gap        |
//   | "  A result is written beside the file..." | "A": after the line's own indentation   |
//
// a gap further than half the width counting as none, so that a narrow terminal still has
// room for the text. A word longer than its line's room is cut at the width.
#pragma once

#include <cstddef>
#include <string>

namespace vexo::cli {

// The width of help on standard output: one less than the terminal's `columns` (a console wraps
// a line that fills its last column), 80 when it is not a terminal or does not say; at least 20.
std::size_t HelpWidth(bool terminal, unsigned columns);

// `text` with every line at most `width` characters wide, as above. Lines are "\n"-terminated;
// what fits is kept as it is.
std::string LayOut(const std::string& text, std::size_t width);

}  // namespace vexo::cli
