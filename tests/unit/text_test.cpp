// Python's text rules (support/text.hpp), each against what Python 3.11 gives
// for the same text. Undecodable bytes stand for the surrogates Python's
// "surrogateescape" reads them as.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/text.hpp"

namespace text = vexor_python_dependencies::support;
using Strings = std::vector<std::string>;

TEST(Text, DecodingAndCountingCharacters) {
    struct Case {
        std::string text;
        bool valid;
        std::size_t characters;
        std::size_t last_length;
    };
    for (const Case& c : std::vector<Case>{
             {"", true, 0, 0},
             {"abc", true, 3, 1},
             {"caf\xC3\xA9", true, 4, 2},
             {"\xE2\x80\xA8", true, 1, 3},
             {"\xF0\x9F\x98\x80", true, 1, 4},
             {"a\xFF"
              "b\xC3",
              false, 4, 1},                      // each undecodable byte one character
             {"\xC0\xAF", false, 2, 1},          // an overlong form is no UTF-8
             {"\xED\xA0\x80", false, 3, 1},      // nor is a surrogate
             {"\xF4\x90\x80\x80", false, 4, 1},  // nor a value beyond U+10FFFF
             {"\xF0\xE2\x80\x80", false, 2, 3},  // a broken lead, then U+2000
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(text::character_count(c.text), c.characters);
        EXPECT_EQ(text::last_character_length(c.text), c.last_length);
    }
    EXPECT_EQ(text::character_count("caf\xC3\xA9s", 5), 4u);
    std::size_t position = 0;
    EXPECT_EQ(text::decode_utf8("\xC3\xA9x", position), U'\u00E9');
    EXPECT_EQ(position, 2u);
    position = 0;
    EXPECT_EQ(text::decode_utf8("\xFFx", position), U'\uFFFD');
    EXPECT_EQ(position, 1u);
    std::string out;
    for (char32_t c : {U'a', U'\u00E9', U'\u2028', U'\U0001F600'}) text::append_utf8(out, c);
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80");
    EXPECT_TRUE(text::is_ascii("plain ASCII text, longer than eight bytes"));
    EXPECT_FALSE(text::is_ascii("plain ASCII text, then caf\xC3\xA9"));
}

TEST(Text, StripRemovesPythonWhitespaceOnly) {
    struct Case {
        std::string in, strip, rstrip;
    };
    for (const Case& c : std::vector<Case>{
             {"  numpy \t\n", "numpy", "  numpy"},
             {"", "", ""},
             {" \t ", "", ""},
             {"\xC2\xA0"
              "a b\xE3\x80\x80",
              "a b",
              "\xC2\xA0"
              "a b"},  // U+00A0 and U+3000
             {"\x1c"
              "x"
              "\x1f",
              "x",
              "\x1c"
              "x"},  // file/unit separators
             {"\xC2\x85"
              "x\xE2\x80\xA9",
              "x",
              "\xC2\x85"
              "x"},  // U+0085 and U+2029
             {"\xE2\x80\x8B"
              "x",
              "\xE2\x80\x8B"
              "x",
              "\xE2\x80\x8B"
              "x"},                        // U+200B is not white space
             {" \xFF ", "\xFF", " \xFF"},  // nor is an undecodable byte
             {"x\xA0", "x\xA0", "x\xA0"},  // (a lone continuation byte)
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::strip(c.in), c.strip);
        EXPECT_EQ(text::rstrip(c.in), c.rstrip);
    }
    EXPECT_EQ(text::skip_spaces("  \xE3\x80\x80x", 0), 5u);
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U'\x1C', U'\x1F', U' ', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(text::is_space(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'\x08', U'\x0E', U'!', U'\u180E', U'\u200B', U'\uFEFF'})
        EXPECT_FALSE(text::is_space(c)) << static_cast<unsigned>(c);
}

TEST(Text, SplitKeepsEmptyPieces) {
    EXPECT_EQ(text::split("a,,b", ","), (Strings{"a", "", "b"}));
    EXPECT_EQ(text::split("", ","), (Strings{""}));
    EXPECT_EQ(text::split("a==b==c", "=="), (Strings{"a", "b", "c"}));
    EXPECT_EQ(text::split("a:", ":"), (Strings{"a", ""}));
    EXPECT_EQ(text::join({"a", "", "b"}, ","), "a,,b");
    EXPECT_TRUE(text::contains("numpy==1", "=="));
    EXPECT_FALSE(text::contains("numpy", "=="));
}

TEST(Text, SplitlinesAtEveryPythonLineBreak) {
    EXPECT_EQ(text::splitlines("a\nb\r\nc\rd\ve\ff\x1cg\x1dh\x1ei\xC2\x85j\xE2\x80\xA8k\xE2\x80\xA9l"),
              (Strings{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
    EXPECT_EQ(text::splitlines("a\n"), (Strings{"a"}));
    EXPECT_EQ(text::splitlines("a\n\nb"), (Strings{"a", "", "b"}));
    EXPECT_EQ(text::splitlines(""), Strings{});
    EXPECT_EQ(text::splitlines("a\xFF\nb\x85"
                               "c"),
              (Strings{"a\xFF",
                       "b\x85"
                       "c"}));  // a lone byte 0x85 is no U+0085
    EXPECT_EQ(text::lines_with_ends("a\r\nb\nc"), (Strings{"a\r\n", "b\n", "c"}));
}

TEST(Text, LowerAsPythonsStrLower) {
    struct Case {
        std::string in, lower, ascii_lower;
    };
    for (const Case& c : std::vector<Case>{
             {"Foo.Bar_BAZ", "foo.bar_baz", "foo.bar_baz"},
             {"\xC3\x84rger", "\xC3\xA4rger", "\xC3\x84rger"},                 // Ärger
             {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\xA3"},     // ΟΣ: final sigma
             {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF", "\xCE\xA3\xCE\x9F"},     // ΣΟ
             {"\xCE\x91\xCE\xA3.", "\xCE\xB1\xCF\x82.", "\xCE\x91\xCE\xA3."},  // ΑΣ.: final before a non-letter
             {"\xCE\x91\xCE\xA3'\xCE\x92", "\xCE\xB1\xCF\x83'\xCE\xB2", "\xCE\x91\xCE\xA3'\xCE\x92"},  // "'" ignorable
             {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},             // İ: two characters
             {"\xC7\x85", "\xC7\x86", "\xC7\x85"},              // ǅ, a title-case letter
             {"\xE1\xBA\x9E", "\xC3\x9F", "\xE1\xBA\x9E"},      // ẞ
             {"\xEF\xBC\xA1", "\xEF\xBD\x81", "\xEF\xBC\xA1"},  // fullwidth A
             {"A\xFF"
              "B",
              "a\xFF"
              "b",
              "a\xFF"
              "b"},  // an undecodable byte stays
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::lower(c.in), c.lower);
        EXPECT_EQ(text::ascii_lower(c.in), c.ascii_lower);
    }
    EXPECT_TRUE(text::equal_ignoring_ascii_case("Requires-Dist", "requires-DIST"));
    EXPECT_FALSE(text::equal_ignoring_ascii_case("Name", "Names"));
    EXPECT_FALSE(text::equal_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));
}

TEST(Text, ReprAsPythonsRepr) {
    struct Case {
        std::string in, repr;
    };
    for (const Case& c : std::vector<Case>{
             {"", "''"},
             {"abc", "'abc'"},
             {"it's", "\"it's\""},
             {"say \"hi\"", "'say \"hi\"'"},
             {"both ' and \"", "'both \\' and \"'"},
             {"back\\slash", "'back\\\\slash'"},
             {"1\t2", "'1\\t2'"},
             {">=1\nx", "'>=1\\nx'"},
             {"a\rb", "'a\\rb'"},
             {std::string("\x00\x1f\x7f", 3), "'\\x00\\x1f\\x7f'"},
             {"\x0b\x0c\x1c", "'\\x0b\\x0c\\x1c'"},
             {"\xC2\x85\xC2\xA0\xC2\xAD", "'\\x85\\xa0\\xad'"},
             {"caf\xC3\xA9", "'caf\xC3\xA9'"},
             {"\xE2\x80\xA8\xE2\x80\x8B\xEF\xBB\xBF", "'\\u2028\\u200b\\ufeff'"},
             {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80'"},
             {"\xF3\xA0\x80\x81", "'\\U000e0001'"},
             {"\xF4\x8F\xBF\xBF", "'\\U0010ffff'"},
             {"\xCD\xB8", "'\\u0378'"},      // unassigned
             {"\xEE\x80\x80", "'\\ue000'"},  // private use
             {" ", "' '"},
             {"a\xFF"
              "b\xC3",
              "'a\\udcffb\\udcc3'"},
         }) {
        EXPECT_EQ(text::repr(c.in), c.repr) << c.in;
    }
    EXPECT_TRUE(text::is_printable(U' '));
    EXPECT_TRUE(text::is_printable(U'\u00E9'));
    EXPECT_FALSE(text::is_printable(U'\u00A0'));
    EXPECT_FALSE(text::is_printable(U'\U000E0001'));
}

TEST(Text, ToIntReadsAsPythonsInt) {
    constexpr long long MAX = std::numeric_limits<long long>::max();
    constexpr long long MIN = std::numeric_limits<long long>::min();
    struct Case {
        std::string text;
        std::optional<long long> value;
    };
    for (const Case& c : std::vector<Case>{
             {"3", 3},
             {" 3 ", 3},
             {"\t+3\n", 3},
             {"-1", -1},
             {"007", 7},
             {"1_000", 1000},
             {"\xC2\xA0"
              "2\xE3\x80\x80",
              2},                       // U+00A0 and U+3000 around
             {"\xD9\xA1\xD9\xA2", 12},  // Arabic-Indic digits
             {"\xEF\xBC\x95", 5},       // fullwidth five
             {"9223372036854775807", MAX},
             {"-9223372036854775808", MIN},
             {"99999999999999999999999", MAX},  // Python's int has no bound: clamped
             {"-99999999999999999999999", MIN},
             {"", std::nullopt},
             {" ", std::nullopt},
             {"+", std::nullopt},
             {"0x1", std::nullopt},
             {"1e1", std::nullopt},
             {"1.0", std::nullopt},
             {"1__0", std::nullopt},
             {"_1", std::nullopt},
             {"1_", std::nullopt},
             {"+_1", std::nullopt},
             {"- 1", std::nullopt},
             {"1 2", std::nullopt},
             {"\xC2\xB2", std::nullopt},  // superscript two is a digit, not a decimal
             {"1\xFF", std::nullopt},
         })
        EXPECT_EQ(text::to_int(c.text), c.value) << c.text;
    EXPECT_EQ(text::decimal_value(U'7'), 7);
    EXPECT_EQ(text::decimal_value(U'\u0669'), 9);  // Arabic-Indic nine
    EXPECT_EQ(text::decimal_value(U'a'), -1);
    EXPECT_EQ(text::hex_digit_value('F'), 15);
    EXPECT_EQ(text::hex_digit_value('a'), 10);
    EXPECT_EQ(text::hex_digit_value('g'), -1);
}
