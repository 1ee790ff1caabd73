// The character data behind the Python text rules of support/text.cpp, made
// from the tools interpreter by scripts/make_unicode_tables.py (which writes
// unicode_tables.cpp). Every table is sorted by code point. Only text.cpp
// reads them.
#pragma once

#include <span>

namespace vexor_python_dependencies::support::unicode_tables {

struct LowerMapping {
    char32_t code_point;
    const char* lower;  // UTF-8
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

// Every code point that str.lower() changes, with its lower-case text; U+03A3,
// whose lower case depends on its neighbours, is left to the final-sigma rule.
extern const std::span<const LowerMapping> LOWER_MAPPINGS;
// Cased characters: one before a capital sigma (across case-ignorables) makes it final.
extern const std::span<const CodeRange> CASED;
// Case-ignorable characters, which the final-sigma rule looks through.
extern const std::span<const CodeRange> CASE_IGNORABLE;
// The zero of each run of ten decimal digits (0 to 9) of any script.
extern const std::span<const char32_t> DECIMAL_ZEROS;
// The characters that str.isprintable() refuses (so repr() escapes them).
extern const std::span<const CodeRange> NOT_PRINTABLE;

}  // namespace vexor_python_dependencies::support::unicode_tables
