// Python's text rules, each written once: the str methods and built-ins that
// the tool's formats are defined by, over UTF-8 text. A byte that starts no
// well-formed UTF-8 sequence counts as one character of its own that is
// nothing else (no white space, no case, not printable), as it is for Python
// reading such bytes with the "surrogateescape" error handler.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexor_python_dependencies::support {

// ---------------------------------------------------------------- UTF-8

// The code point that starts at `position`, which moves past it. A byte that
// starts no well-formed sequence reads as U+FFFD and moves `position` by one.
char32_t decode_utf8(std::string_view text, std::size_t& position);
void append_utf8(std::string& out, char32_t code_point);
bool is_valid_utf8(std::string_view text);
bool is_ascii(std::string_view text);
// Python's len() of text[0, byte_end): code points, each undecodable byte one.
std::size_t character_count(std::string_view text, std::size_t byte_end = std::string_view::npos);
// Byte length of the last character of a non-empty text (0 for an empty one).
std::size_t last_character_length(std::string_view text);

// ---------------------------------------------------------------- characters

// str.isspace() of one character, which is also what "\s" matches in Python's
// regular expressions: 0x09-0x0D, 0x1C-0x20, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t code_point);
// str.isprintable() of one character: whether repr() shows it as it is.
bool is_printable(char32_t code_point);
// The value of a decimal digit of any script (0 to 9), or -1.
int decimal_value(char32_t code_point);
// The value of an ASCII hexadecimal digit (either case), or -1.
int hex_digit_value(char c);
// ASCII letters lower-cased; every other byte unchanged.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ---------------------------------------------------------------- str methods

// Position of the first character at or after `position` that is not white space.
std::size_t skip_spaces(std::string_view text, std::size_t position);
// str.strip() and str.rstrip() with no argument: a view into `text`.
std::string_view strip(std::string_view text);
std::string_view rstrip(std::string_view text);

// Split at every occurrence of a non-empty separator, keeping empty pieces
// (str.split(sep)): "a,,b" gives "a", "", "b"; "" gives one empty piece.
std::vector<std::string> split(std::string_view text, std::string_view separator);
// Lines of the text without their line ends, as str.splitlines() does: \n, \r,
// \r\n, \v, \f, 0x1C, 0x1D, 0x1E, U+0085, U+2028, U+2029 end a line; a final
// line end adds no empty line.
std::vector<std::string> splitlines(std::string_view text);
// The same lines one at a time, as views: the line that starts at `position`
// (less than the text's size), which then moves past the line's end.
std::string_view next_line(std::string_view text, std::size_t& position);
// Lines with their line ends kept, split only at "\n" (how a text file is read
// line by line in Python with universal newlines off for "\n"-only files).
std::vector<std::string> lines_with_ends(std::string_view text);
bool contains(std::string_view text, std::string_view part);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

// str.lower(), the final-sigma rule included.
std::string lower(std::string_view text);
// Only ASCII letters lower-cased (as Python's re.IGNORECASE | re.ASCII and the
// email parser's header names fold them).
std::string ascii_lower(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// ---------------------------------------------------------------- built-ins

// repr() of a str: single quotes unless the text holds "'" and no '"', the
// quote and "\" escaped, \t \n \r, \xhh, \uhhhh or \Uhhhhhhhh for every other
// character that is not printable; an undecodable byte shows as \udcXX, the
// surrogate Python reads it as.
std::string repr(std::string_view text);
// int() of a text in base 10: white space around, an optional sign, decimal
// digits of any script with single "_" between them. No value for any other
// text. A value beyond the range of long long is clamped to it.
std::optional<long long> to_int(std::string_view text);

}  // namespace vexor_python_dependencies::support
