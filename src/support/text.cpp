#include "support/text.hpp"

#include <cstdint>

namespace vexor_python_dependencies::support {
namespace {

// Decodes one UTF-8 code point at `pos`; returns its length, or 0 when the bytes
// there are not a well-formed sequence.
std::size_t decode(std::string_view s, std::size_t pos, char32_t& cp) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(pos);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2; cp = c & 0x1F; min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3; cp = c & 0x0F; min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4; cp = c & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char cc = b(pos + i);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_python_space(char32_t cp) {
    if ((cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20)) return true;
    switch (cp) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool is_line_break(char32_t cp) {
    switch (cp) {
        case '\n': case '\r': case 0x0B: case 0x0C: case 0x1C: case 0x1D: case 0x1E:
        case 0x85: case 0x2028: case 0x2029:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string strip(std::string_view text) {
    // Find the first and last code points that are not white space; an
    // undecodable byte counts as a non-space character of length one.
    std::size_t first = std::string_view::npos, last_end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        std::size_t len = decode(text, pos, cp);
        bool space = len != 0 && is_python_space(cp);
        if (len == 0) len = 1;
        if (!space) {
            if (first == std::string_view::npos) first = pos;
            last_end = pos + len;
        }
        pos += len;
    }
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, last_end - first));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos || separator.empty()) break;
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> splitlines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0, pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t len = decode(text, pos, cp);
        if (len == 0) {
            pos += 1;
            continue;
        }
        if (is_line_break(cp)) {
            lines.emplace_back(text.substr(start, pos - start));
            if (cp == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') len = 2;
            pos += len;
            start = pos;
        } else {
            pos += len;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::string> lines_with_ends(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t at = text.find('\n', start);
        std::size_t end = at == std::string_view::npos ? text.size() : at + 1;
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

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        std::size_t len = decode(text, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

}  // namespace vexor_python_dependencies::support
