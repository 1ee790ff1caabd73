// Text helpers with the semantics of Python's str methods, which the tool's
// formats are defined by. Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexor_python_dependencies::support {

// Surrounding whitespace removed, as str.strip() with no argument does: ASCII
// blanks and controls 0x09-0x0D, 0x1C-0x1F, 0x20, and the Unicode white space
// code points (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
std::string strip(std::string_view text);

// Split at every occurrence of a non-empty separator, keeping empty pieces
// (str.split(sep)): "a,,b" gives "a", "", "b"; "" gives one empty piece.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// Lines of the text without their line ends, as str.splitlines() does: \n, \r,
// \r\n, \v, \f, 0x1C, 0x1D, 0x1E, U+0085, U+2028, U+2029 end a line; a final
// line end adds no empty line.
std::vector<std::string> splitlines(std::string_view text);

// Lines with their line ends kept, split only at "\n" (how a text file is read
// line by line in Python with universal newlines off for "\n"-only files).
std::vector<std::string> lines_with_ends(std::string_view text);

bool contains(std::string_view text, std::string_view part);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);
// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace vexor_python_dependencies::support
