#include "support/path.hpp"

#include <string_view>
#include <vector>

namespace vexor_python_dependencies::support {
namespace {

struct Parsed {
    std::string root;  // "", "/" or "//"
    std::vector<std::string> parts;
};

Parsed parse(const std::string& text) {
    Parsed p;
    std::size_t i = 0;
    if (text.size() >= 2 && text[0] == '/' && text[1] == '/' && (text.size() == 2 || text[2] != '/')) {
        p.root = "//";
        i = 2;
    } else if (!text.empty() && text[0] == '/') {
        p.root = "/";
    }
    while (i < text.size()) {
        std::size_t end = text.find('/', i);
        if (end == std::string::npos) end = text.size();
        std::string_view part(text.data() + i, end - i);
        if (!part.empty() && part != ".") p.parts.emplace_back(part);
        i = end + 1;
    }
    return p;
}

std::string render(const Parsed& p) {
    std::string out = p.root;
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
        if (i != 0) out += '/';
        out += p.parts[i];
    }
    return out.empty() ? std::string(".") : out;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    return render(parse(path.string()));
}

std::string path_name(const std::filesystem::path& path) {
    Parsed p = parse(path.string());
    return p.parts.empty() ? std::string() : p.parts.back();
}

std::filesystem::path path_parent(const std::filesystem::path& path) {
    Parsed p = parse(path.string());
    if (!p.parts.empty()) p.parts.pop_back();
    return std::filesystem::path(render(p));
}

std::filesystem::path path_join(const std::filesystem::path& head, const std::filesystem::path& tail) {
    Parsed t = parse(tail.string());
    if (!t.root.empty()) return std::filesystem::path(render(t));
    Parsed h = parse(head.string());
    for (auto& part : t.parts) h.parts.push_back(std::move(part));
    return std::filesystem::path(render(h));
}

bool path_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    return path_text(a) == path_text(b);
}

}  // namespace vexor_python_dependencies::support
