#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "python_env/unicode.hpp"

namespace unicode = vexor_python_dependencies::python_env::unicode;

TEST(Unicode, ToIntReadsAsPythonsInt) {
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
             {"\xC2\xA0" "2\xE3\x80\x80", 2},              // U+00A0 and U+3000 around
             {"\xD9\xA1\xD9\xA2", 12},                     // Arabic-Indic digits
             {"\xEF\xBC\x95", 5},                          // fullwidth five
             {"9223372036854775807", MAX},
             {"-9223372036854775808", MIN},
             {"99999999999999999999999", MAX},             // Python's int has no bound: clamped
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
             {"\xC2\xB2", std::nullopt},                   // superscript two is a digit, not a decimal
         })
        EXPECT_EQ(unicode::to_int(c.text), c.value) << c.text;
}
