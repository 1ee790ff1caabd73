#include "python_env/metadata.hpp"

#include <optional>

#include "support/text.hpp"

namespace vexor_python_dependencies::python_env {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// A line that opens or continues a header: "From ", a field name of printable
// ASCII other than ":" followed by ":", or leading white space.
bool is_header_line(std::string_view line) {
    if (line.starts_with("From ")) return true;
    if (!line.empty() && is_blank(line.front())) return true;
    for (char c : line) {
        if (c == ':') return true;
        auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E) return false;
    }
    return false;
}

// One line of the header block.
struct HeaderLine {
    std::string_view text;  // without its line end
    bool ended;             // whether it had one
};

// The lines up to the first one that is not part of the header block.
std::vector<HeaderLine> header_block(std::string_view text) {
    std::vector<HeaderLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!is_header_line(line)) break;
        lines.push_back({line, end != std::string_view::npos});
        if (end == std::string_view::npos) break;
        pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// textwrap.dedent: white-space-only lines emptied, then the longest common
// leading run of blanks of the other lines removed.
std::string dedent(const std::string& text) {
    auto lines = support::split(text, "\n");
    std::optional<std::string_view> margin;
    for (auto& line : lines) {
        std::size_t content = line.find_first_not_of(" \t");
        if (content == std::string::npos) {
            line.clear();
            continue;
        }
        std::string_view indent(line.data(), content);
        if (!margin) {
            margin = indent;
        } else if (indent.starts_with(*margin)) {
        } else if (margin->starts_with(indent)) {
            margin = indent;
        } else {
            std::size_t i = 0;
            while (i < margin->size() && i < indent.size() && (*margin)[i] == indent[i]) ++i;
            margin = margin->substr(0, i);
        }
    }
    if (margin && !margin->empty()) {
        std::string cut(*margin);  // the lines it points into change below
        for (auto& line : lines)
            if (line.starts_with(cut)) line.erase(0, cut.size());
    }
    return support::join(lines, "\n");
}

// importlib.metadata's repair of a folded value ("correct for RFC 822
// indentation"): the first line counts as indented by eight blanks.
std::string redent(std::string value) {
    if (value.find('\n') == std::string::npos) return value;
    return dedent(std::string(8, ' ') + value);
}

MetadataHeader make_header(const std::vector<HeaderLine>& lines, std::size_t first, std::size_t last) {
    std::string_view head = lines[first].text;
    std::size_t colon = head.find(':');
    MetadataHeader header;
    header.name = std::string(head.substr(0, colon));
    std::string_view rest = head.substr(colon + 1);
    std::size_t start = rest.find_first_not_of(" \t");
    std::string value(start == std::string_view::npos ? std::string_view() : rest.substr(start));
    if (lines[first].ended) value += '\n';
    for (std::size_t i = first + 1; i < last; ++i) {
        value += lines[i].text;
        if (lines[i].ended) value += '\n';
    }
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    header.value = redent(std::move(value));
    return header;
}

// Field names are printable ASCII (is_header_line) and compare ignoring case.
bool same_field(std::string_view a, std::string_view b) {
    return support::equal_ignoring_ascii_case(a, b);
}

}  // namespace

std::vector<MetadataHeader> parse_metadata_headers(std::string_view text,
                                                   std::initializer_list<std::string_view> only) {
    const std::vector<HeaderLine> lines = header_block(text);

    // As the email parser's header pass: a continuation with no header open is
    // dropped, a "From " line opens nothing, a line starting with ":" names no
    // header.
    std::vector<MetadataHeader> headers;
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::size_t open = NONE;  // first line of the header being read
    std::size_t i = 0;
    auto wanted = [&](std::string_view line) {
        if (only.size() == 0) return true;
        std::string_view name = line.substr(0, line.find(':'));
        for (std::string_view field : only)
            if (same_field(name, field)) return true;
        return false;
    };
    auto close = [&] {
        if (open != NONE && wanted(lines[open].text)) headers.push_back(make_header(lines, open, i));
        open = NONE;
    };
    for (; i < lines.size(); ++i) {
        std::string_view line = lines[i].text;
        if (is_blank(line.front())) continue;  // a continuation, or dropped when nothing is open
        close();
        if (line.starts_with("From ")) {
            if (i != 0 && i == lines.size() - 1) break;  // the body's first line
            continue;
        }
        if (line.front() == ':') continue;
        open = i;
    }
    close();
    return headers;
}

std::vector<std::string> header_values(const std::vector<MetadataHeader>& headers, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& header : headers)
        if (same_field(header.name, name)) values.push_back(header.value);
    return values;
}

std::vector<std::string> requirements_from_requires_txt(std::string_view text) {
    std::vector<std::string> requirements;
    std::string section;  // none before the first section line reads as ""
    for (const auto& raw : support::splitlines(text)) {
        const std::string line(support::strip(raw));
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            std::size_t first = line.find_first_not_of("[]");
            section = first == std::string::npos ? "" : line.substr(first, line.find_last_not_of("[]") - first + 1);
            continue;
        }
        std::size_t colon = section.find(':');
        std::string extra = section.substr(0, colon);
        std::string markers = colon == std::string::npos ? "" : section.substr(colon + 1);
        if (!extra.empty() && !markers.empty()) markers = "(" + markers + ")";
        std::vector<std::string> conditions;
        if (!markers.empty()) conditions.push_back(markers);
        if (!extra.empty()) conditions.push_back("extra == \"" + extra + "\"");
        // A URL requirement needs a blank before its marker; "@" marks one.
        std::string requirement = line;
        if (line.find('@') != std::string::npos) requirement += ' ';
        if (!conditions.empty()) requirement += "; " + support::join(conditions, " and ");
        requirements.push_back(std::move(requirement));
    }
    return requirements;
}

}  // namespace vexor_python_dependencies::python_env
