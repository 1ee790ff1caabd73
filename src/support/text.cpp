#include "support/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "support/unicode_tables.hpp"

namespace vexor_python_dependencies::support {
namespace {

using unicode_tables::CodeRange;

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr char32_t GREEK_CAPITAL_SIGMA = 0x03A3;
constexpr char32_t GREEK_SMALL_SIGMA = 0x03C3;
constexpr char32_t GREEK_SMALL_FINAL_SIGMA = 0x03C2;
// Where Python's "surrogateescape" puts an undecodable byte (U+DC80 to U+DCFF).
constexpr char32_t ESCAPED_BYTE_BASE = 0xDC00;

// The well-formed UTF-8 sequence at `position`: its length, with its code
// point in `code_point`; 0 when the bytes there are not one.
std::size_t sequence_at(std::string_view text, std::size_t position, char32_t& code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(position);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (position + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(position + i);
        if ((next & 0xC0) != 0x80) return 0;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // Overlong forms, values beyond Unicode and surrogates are not UTF-8.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
    return length;
}

bool is_ascii_space(unsigned char byte) {
    return (byte >= 0x09 && byte <= 0x0D) || (byte >= 0x1C && byte <= 0x20);
}

bool in_ranges(std::span<const CodeRange> ranges, char32_t code_point) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                                        [](char32_t value, const CodeRange& range) { return value < range.first; });
    return after != ranges.begin() && code_point <= (after - 1)->last;
}

const char* lower_mapping(char32_t code_point) {
    const auto mappings = unicode_tables::LOWER_MAPPINGS;
    const auto it = std::lower_bound(mappings.begin(), mappings.end(), code_point,
                                     [](const auto& mapping, char32_t value) { return mapping.code_point < value; });
    return (it != mappings.end() && it->code_point == code_point) ? it->lower : nullptr;
}

bool is_line_break(char32_t code_point) {
    switch (code_point) {
        case '\n':
        case '\r':
        case 0x0B:
        case 0x0C:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

void append_hex(std::string& out, char prefix, std::uint32_t value, int digits) {
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    out += '\\';
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += HEX_DIGITS[(value >> shift) & 0xF];
}

}  // namespace

// ---------------------------------------------------------------- UTF-8

char32_t decode_utf8(std::string_view text, std::size_t& position) {
    char32_t code_point = 0;
    const std::size_t length = sequence_at(text, position, code_point);
    if (length == 0) {
        ++position;
        return REPLACEMENT_CHARACTER;
    }
    position += length;
    return code_point;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t position = 0; position < text.size();) {
        // Runs of ASCII eight bytes at a time.
        if (position + 8 <= text.size() && is_ascii(text.substr(position, 8))) {
            position += 8;
            continue;
        }
        char32_t code_point = 0;
        const std::size_t length = sequence_at(text, position, code_point);
        if (length == 0) return false;
        position += length;
    }
    return true;
}

bool is_ascii(std::string_view text) {
    // Eight bytes at a time: metadata and requirements are nearly always ASCII.
    std::uint64_t all = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + i, 8);
        all |= chunk;
    }
    for (; i < text.size(); ++i) all |= static_cast<unsigned char>(text[i]);
    return (all & 0x8080808080808080ULL) == 0;
}

std::size_t character_count(std::string_view text, std::size_t byte_end) {
    const std::size_t end = std::min(byte_end, text.size());
    if (is_ascii(text.substr(0, end))) return end;
    std::size_t count = 0;
    for (std::size_t position = 0; position < end; ++count) decode_utf8(text, position);
    return count;
}

std::size_t last_character_length(std::string_view text) {
    if (text.empty()) return 0;
    if (static_cast<unsigned char>(text.back()) < 0x80) return 1;
    // The sequence ends the text only if it starts at the last lead byte.
    for (std::size_t length = 2; length <= 4 && length <= text.size(); ++length) {
        const auto lead = static_cast<unsigned char>(text[text.size() - length]);
        if ((lead & 0xC0) == 0x80) continue;
        char32_t code_point = 0;
        if (sequence_at(text, text.size() - length, code_point) == length) return length;
        break;
    }
    return 1;
}

// ---------------------------------------------------------------- characters

bool is_space(char32_t code_point) {
    if (code_point < 0x80) return is_ascii_space(static_cast<unsigned char>(code_point));
    return code_point == 0x85 || code_point == 0xA0 || code_point == 0x1680 ||
           (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 || code_point == 0x2029 ||
           code_point == 0x202F || code_point == 0x205F || code_point == 0x3000;
}

bool is_printable(char32_t code_point) {
    if (code_point < 0x80) return code_point >= 0x20 && code_point < 0x7F;
    return !in_ranges(unicode_tables::NOT_PRINTABLE, code_point);
}

int decimal_value(char32_t code_point) {
    const auto zeros = unicode_tables::DECIMAL_ZEROS;
    const auto after = std::upper_bound(zeros.begin(), zeros.end(), code_point);
    if (after == zeros.begin()) return -1;
    const char32_t offset = code_point - *(after - 1);
    return offset < 10 ? static_cast<int>(offset) : -1;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---------------------------------------------------------------- str methods

std::size_t skip_spaces(std::string_view text, std::size_t position) {
    while (position < text.size()) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte < 0x80) {
            if (!is_ascii_space(byte)) break;
            ++position;
            continue;
        }
        char32_t code_point = 0;
        const std::size_t length = sequence_at(text, position, code_point);
        if (length == 0 || !is_space(code_point)) break;
        position += length;
    }
    return position;
}

std::string_view rstrip(std::string_view text) {
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        if (last < 0x80) {
            if (!is_ascii_space(last)) break;
            text.remove_suffix(1);
            continue;
        }
        const std::size_t length = last_character_length(text);
        char32_t code_point = 0;
        if (sequence_at(text, text.size() - length, code_point) != length || !is_space(code_point)) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string_view strip(std::string_view text) {
    return rstrip(text.substr(skip_spaces(text, 0)));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (!separator.empty()) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::string_view next_line(std::string_view text, std::size_t& position) {
    const std::size_t start = position;
    while (position < text.size()) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte > 0x1E && byte < 0x80) {
            // Most bytes: ASCII above the line breaks.
            ++position;
            continue;
        }
        char32_t code_point = byte;
        std::size_t length = 1;
        if (byte >= 0x80 && (length = sequence_at(text, position, code_point)) == 0) {
            // An undecodable byte ends no line.
            code_point = REPLACEMENT_CHARACTER;
            length = 1;
        }
        if (is_line_break(code_point)) {
            const std::size_t end = position;
            if (code_point == '\r' && position + 1 < text.size() && text[position + 1] == '\n') length = 2;
            position += length;
            return text.substr(start, end - start);
        }
        position += length;
    }
    return text.substr(start);
}

std::vector<std::string> splitlines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t position = 0; position < text.size();) lines.emplace_back(next_line(text, position));
    return lines;
}

std::vector<std::string> lines_with_ends(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t at = text.find('\n', start);
        const std::size_t end = at == std::string_view::npos ? text.size() : at + 1;
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0) out += separator;
        out += pieces[i];
    }
    return out;
}

std::string lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    // The characters with where each starts; an undecodable byte keeps its
    // place as a character without case (U+FFFD stands for it here).
    struct Character {
        char32_t code_point;
        std::size_t start;
        std::size_t length;
    };
    std::vector<Character> characters;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const char32_t code_point = decode_utf8(text, position);
        characters.push_back({code_point, start, position - start});
    }
    const auto is_cased = [&](std::size_t i) { return in_ranges(unicode_tables::CASED, characters[i].code_point); };
    const auto is_case_ignorable = [&](std::size_t i) {
        return in_ranges(unicode_tables::CASE_IGNORABLE, characters[i].code_point);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const Character& c = characters[i];
        if (c.code_point == GREEK_CAPITAL_SIGMA) {
            // Final sigma: a cased letter before it (case-ignorables skipped)
            // and none after it.
            std::size_t before = i;
            while (before > 0 && is_case_ignorable(before - 1)) --before;
            bool final_sigma = before > 0 && is_cased(before - 1);
            if (final_sigma) {
                std::size_t after = i + 1;
                while (after < characters.size() && is_case_ignorable(after)) ++after;
                final_sigma = after == characters.size() || !is_cased(after);
            }
            append_utf8(out, final_sigma ? GREEK_SMALL_FINAL_SIGMA : GREEK_SMALL_SIGMA);
        } else if (const char* mapped = lower_mapping(c.code_point)) {
            out += mapped;
        } else {
            out += text.substr(c.start, c.length);
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// ---------------------------------------------------------------- built-ins

std::string repr(std::string_view text) {
    const bool double_quotes = contains(text, "'") && !contains(text, "\"");
    const char quote = double_quotes ? '"' : '\'';
    std::string out(1, quote);
    out.reserve(text.size() + 2);
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte >= 0x20 && byte < 0x7F && byte != static_cast<unsigned char>(quote) && byte != '\\') {
            // Printable ASCII, which stands for itself.
            out += static_cast<char>(byte);
            ++position;
            continue;
        }
        char32_t code_point = 0;
        const std::size_t length = sequence_at(text, position, code_point);
        position += length == 0 ? 1 : length;
        if (length == 0) {
            append_hex(out, 'u', ESCAPED_BYTE_BASE + static_cast<unsigned char>(text[start]), 4);
        } else if (code_point == static_cast<unsigned char>(quote) || code_point == '\\') {
            out += '\\';
            out += static_cast<char>(code_point);
        } else if (code_point == '\t') {
            out += "\\t";
        } else if (code_point == '\n') {
            out += "\\n";
        } else if (code_point == '\r') {
            out += "\\r";
        } else if (is_printable(code_point)) {
            out += text.substr(start, length);
        } else if (code_point < 0x100) {
            append_hex(out, 'x', code_point, 2);
        } else if (code_point < 0x10000) {
            append_hex(out, 'u', code_point, 4);
        } else {
            append_hex(out, 'U', code_point, 8);
        }
    }
    out += quote;
    return out;
}

std::optional<long long> to_int(std::string_view text) {
    const std::string_view digits_and_sign = strip(text);
    std::size_t position = 0;
    bool negative = false;
    if (!digits_and_sign.empty() && (digits_and_sign[0] == '+' || digits_and_sign[0] == '-')) {
        negative = digits_and_sign[0] == '-';
        ++position;
    }
    // Accumulated as a negative number, whose range is the larger one.
    long long value = 0;
    bool clamped = false;
    bool after_digit = false;
    bool any_digit = false;
    while (position < digits_and_sign.size()) {
        const char32_t code_point = decode_utf8(digits_and_sign, position);
        if (code_point == '_') {
            if (!after_digit) return std::nullopt;
            after_digit = false;
            continue;
        }
        const int digit = decimal_value(code_point);
        if (digit < 0) return std::nullopt;
        if (!clamped && value < (std::numeric_limits<long long>::min() + digit) / 10) clamped = true;
        if (!clamped) value = value * 10 - digit;
        after_digit = true;
        any_digit = true;
    }
    if (!any_digit || !after_digit) return std::nullopt;
    constexpr long long LOWEST = std::numeric_limits<long long>::min();
    constexpr long long HIGHEST = std::numeric_limits<long long>::max();
    if (clamped) return negative ? LOWEST : HIGHEST;
    if (negative) return value;
    return value == LOWEST ? HIGHEST : -value;
}

}  // namespace vexor_python_dependencies::support
