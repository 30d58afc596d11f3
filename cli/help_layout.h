// The tool's help laid out for the width it is read at.
#pragma once

#include <cstddef>
#include <string>

namespace vexo::cli {

// The width of help on standard output: one less than the terminal's `columns` (a console wraps
// a line that fills its last column), 80 when it is not a terminal or does not say; at least 20.
std::size_t HelpWidth(bool terminal, unsigned columns);

// `text`, logical lines ("\n"-terminated), with every line at most `width` characters wide. A
// logical line is a paragraph, or an entry that names something (an option, an exit code) and
// says what it is after a gap of two spaces or more; one wider than `width` is broken at spaces,
// its further lines indented to where its text starts:
//
//   | the line                                   | further lines start under               |
//   |--------------------------------------------|-----------------------------------------|
//   | "  -n, --no-clobber    keep a DEST that..." | "keep": after the first wide gap        |
//   | "  A result is written beside the file..." | "A": after the line's own indentation   |
//
// A gap further than half the width counts as none, so that a narrow terminal still has room
// for the text; a word longer than its line's room is cut at the width. What fits is kept as
// it is.
std::string LayOut(const std::string& text, std::size_t width);

}  // namespace vexo::cli
