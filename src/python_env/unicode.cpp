/*
 * Provides the UTF-8 and Unicode text routines used elsewhere: decoding and encoding single code
 * points, Python-style whitespace tests and trimming, Python-style lower-casing, and integer
 * parsing that accepts Unicode decimal digits. Most routines take an ASCII fast path and only call
 * decode for bytes at or above 0x80. Malformed UTF-8 never throws; decode turns each bad byte into
 * U+FFFD, so callers always make progress. Case and digit lookups binary-search the kCased,
 * kCaseIgnorable, kLowerMappings and kDecimalZeros tables, so each table must stay sorted by code
 * point.
 */
#include "python_env/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace vexor_python_dependencies::python_env::unicode {

// Requires position < text.size(). On success it advances position past the whole sequence. On a
// bad lead byte, truncation, a bad continuation byte, an overlong form, a surrogate or a value
// above U+10FFFF it advances exactly one byte and returns U+FFFD, so the next call resumes at the
// following byte.
char32_t decode(std::string_view text, std::size_t& position) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(position);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++position;
        return 0xFFFD;
    }
    // A multi-byte lead too close to the end cannot be completed; only the lead byte is consumed.
    if (position + length > text.size()) {
        ++position;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(position + i);
        if ((next & 0xC0) != 0x80) {
            ++position;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms: E0 80 80 decodes to 0, which is below the 3-byte minimum 0x800, so
    // it gives U+FFFD.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++position;
        return 0xFFFD;
    }
    position += length;
    return value;
}

// Chooses 1 to 4 bytes by size. For example, U+00E9 gives 0xC0|(0xE9>>6) = C3, then
// 0x80|(0xE9&0x3F) = A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The same characters Python's str.isspace() accepts, including the ASCII separators 0x1C to 0x1F.
bool is_space(char32_t cp) {
    if (cp < 0x80) return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20);
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Returns the byte offset of the first non-space character. A malformed byte decodes to U+FFFD,
// which is not a space, so scanning stops there.
std::size_t skip_spaces(std::string_view text, std::size_t position) {
    while (position < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[position]);
        if (c < 0x80) {
            if (!is_space(c)) break;
            ++position;
            continue;
        }
        std::size_t next = position;
        if (!is_space(decode(text, next))) break;
        position = next;
    }
    return position;
}

std::string_view trim(std::string_view text) {
    // The min keeps remove_prefix within bounds.
    text.remove_prefix(std::min(skip_spaces(text, 0), text.size()));
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        if (last < 0x80) {
            if (!is_space(last)) break;
            text.remove_suffix(1);
            continue;
        }
        // Steps back over continuation bytes to the lead byte so the last character can be decoded
        // whole; if that character is not a space, trimming stops.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t end = start;
        if (!is_space(decode(text, end))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// ORs the bytes together eight at a time and then tests the high bit of every byte at once. memcpy
// avoids an unaligned load.
bool is_ascii(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t all = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        all |= chunk;
    }
    for (; i < text.size(); ++i) all |= static_cast<unsigned char>(text[i]);
    return (all & 0x8080808080808080ULL) == 0;
}

// Turns a byte offset into a character count: each decode step is one character, and a malformed
// byte counts as one. For "é=" with byte_end 2, the result is 1.
std::size_t count_chars(std::string_view text, std::size_t byte_end) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < byte_end && i < text.size(); ++count) decode(text, i);
    return count;
}

namespace {

// Ranges must be sorted and must not overlap. upper_bound finds the first range starting after cp,
// so only the range before it can contain cp.
bool in_ranges(const CodeRange* ranges, std::size_t count, char32_t cp) {
    const CodeRange* end = ranges + count;
    const CodeRange* it = std::upper_bound(ranges, end, cp,
                                           [](char32_t value, const CodeRange& r) { return value < r.first; });
    return it != ranges && cp <= (it - 1)->last;
}

// Returns the lower-case UTF-8 text, or nullptr when the character maps to itself.
const char* lower_of(char32_t cp) {
    const LowerMapping* end = kLowerMappings + kLowerMappingCount;
    const LowerMapping* it = std::lower_bound(
        kLowerMappings, end, cp, [](const LowerMapping& m, char32_t value) { return m.code_point < value; });
    return (it != end && it->code_point == cp) ? it->lower : nullptr;
}

bool is_cased(char32_t cp) { return in_ranges(kCased, kCasedCount, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(kCaseIgnorable, kCaseIgnorableCount, cp); }

}  // namespace

std::string lower(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string out;
    out.reserve(text.size());
    if (ascii) {
        for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return out;
    }
    // The whole text is decoded first so the sigma rule can look at neighbours on both sides.
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < text.size();) chars.push_back(decode(text, i));
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t cp = chars[i];
        if (cp == 0x03A3) {
            // Final sigma: a cased letter before it (case-ignorables skipped)
            // and none after it.
            std::size_t j = i;
            while (j > 0 && is_case_ignorable(chars[j - 1])) --j;
            bool final_sigma = j > 0 && is_cased(chars[j - 1]);
            if (final_sigma) {
                std::size_t k = i + 1;
                while (k < chars.size() && is_case_ignorable(chars[k])) ++k;
                final_sigma = k == chars.size() || !is_cased(chars[k]);
            }
            // For "ΟΔΟΣ", the final Σ follows cased Ο and nothing cased comes after it, so it
            // becomes ς (U+03C2); elsewhere Σ becomes σ.
            append_utf8(out, final_sigma ? 0x03C2 : 0x03C3);
        } else if (const char* mapped = lower_of(cp)) {
            out += mapped;
        } else {
            append_utf8(out, cp);
        }
    }
    return out;
}

// Finds the nearest table zero at or below the code point. A code point 7 past that zero gives 7,
// and one 12 past it gives -1.
int decimal_value(char32_t code_point) {
    const char32_t* end = kDecimalZeros + kDecimalZeroCount;
    const char32_t* zero = std::upper_bound(kDecimalZeros, end, code_point);
    if (zero == kDecimalZeros) return -1;
    --zero;
    return code_point - *zero < 10 ? static_cast<int>(code_point - *zero) : -1;
}

// Parses like Python's int(): surrounding spaces are trimmed, one sign is allowed, and underscores
// may appear only singly between digits. "1_000" gives 1000, while "_1", "1_" and "1__0" give
// nullopt. Out-of-range values clamp to the long long limits instead of failing.
std::optional<long long> to_int(std::string_view text) {
    const std::string_view digits_and_sign = trim(text);
    std::size_t position = 0;
    bool negative = false;
    if (position < digits_and_sign.size() && (digits_and_sign[0] == '+' || digits_and_sign[0] == '-')) {
        negative = digits_and_sign[0] == '-';
        ++position;
    }
    // Accumulated as a negative number, whose range is the larger one.
    long long value = 0;
    bool clamped = false;
    bool after_digit = false;
    bool any_digit = false;
    while (position < digits_and_sign.size()) {
        const char32_t code_point = decode(digits_and_sign, position);
        if (code_point == '_') {
            if (!after_digit) return std::nullopt;
            after_digit = false;
            continue;
        }
        const int digit = decimal_value(code_point);
        if (digit < 0) return std::nullopt;
        // Once clamped, later digits are still validated but no longer accumulated.
        if (!clamped && value < (std::numeric_limits<long long>::min() + digit) / 10) clamped = true;
        if (!clamped) value = value * 10 - digit;
        after_digit = any_digit = true;
    }
    if (!any_digit || !after_digit) return std::nullopt;
    if (clamped) return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    // The magnitude 9223372036854775808 fits only as a negative number; unsigned it clamps to max,
    // because negating min would overflow.
    if (!negative) return value == std::numeric_limits<long long>::min() ? std::numeric_limits<long long>::max() : -value;
    return value;
}

}  // namespace vexor_python_dependencies::python_env::unicode
