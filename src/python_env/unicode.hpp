// The few pieces of Python's Unicode behaviour that the specifier grammar
// depends on: UTF-8 decoding, str.isspace() (the regular-expression \s),
// and str.lower().
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexor_python_dependencies::python_env::unicode {

// The code point starting at `position` (advanced past it). A malformed byte
// decodes as U+FFFD and advances by one.
char32_t decode(std::string_view text, std::size_t& position);
void append_utf8(std::string& out, char32_t code_point);

bool is_space(char32_t code_point);
// Position of the first character at or after `position` that is not white space.
std::size_t skip_spaces(std::string_view text, std::size_t position);
// The text without surrounding white space (str.strip()), as a view.
std::string_view trim(std::string_view text);
bool is_ascii(std::string_view text);
// Number of characters in text[0, byte_end).
std::size_t count_chars(std::string_view text, std::size_t byte_end);

// Python's str.lower(), the final-sigma rule included.
std::string lower(std::string_view text);

// The value of a decimal digit of any script (0 to 9), or -1.
int decimal_value(char32_t code_point);

// Python's int() of a text in base 10: white space around, an optional sign,
// decimal digits of any script with single "_" between them. None for any
// other text. A value beyond the range of long long is clamped to it.
std::optional<long long> to_int(std::string_view text);

struct LowerMapping {
    char32_t code_point;
    const char* lower;  // UTF-8
};
struct CodeRange {
    char32_t first, last;
};
extern const LowerMapping kLowerMappings[];
extern const std::size_t kLowerMappingCount;
extern const CodeRange kCased[];
extern const std::size_t kCasedCount;
extern const CodeRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
extern const char32_t kDecimalZeros[];
extern const std::size_t kDecimalZeroCount;

}  // namespace vexor_python_dependencies::python_env::unicode
