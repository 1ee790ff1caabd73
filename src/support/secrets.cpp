#include "support/secrets.hpp"

#include "support/url.hpp"

namespace vexor_python_dependencies::support {
namespace {

constexpr std::string_view MASK = "****";

// Whether a URL scheme ends right before `separator`: the longest run of
// scheme characters there, from its first letter on.
bool scheme_before(std::string_view text, std::size_t separator) {
    std::size_t begin = separator;
    while (begin > 0 && is_scheme_character(text[begin - 1])) --begin;
    while (begin < separator && !is_scheme(text.substr(begin, 1))) ++begin;  // up to its first letter
    return begin < separator;
}

}  // namespace

std::string mask_url_passwords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t separator = text.find("://"); separator != std::string_view::npos;
         separator = text.find("://", separator + 3)) {
        if (!scheme_before(text, separator)) continue;
        // The authority ends where a URL's path, query or fragment begins, or
        // where the text around the URL goes on.
        const std::size_t begin = separator + 3;
        std::size_t end = text.find_first_of("/?# \t\r\n\v\f\"'<>", begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view authority = text.substr(begin, end - begin);
        const std::size_t at = authority.rfind('@');
        if (at == std::string_view::npos) continue;
        const std::size_t colon = authority.substr(0, at).find(':');
        if (colon == std::string_view::npos || colon + 1 == at) continue;
        out.append(text, copied, begin + colon + 1 - copied);
        out += MASK;
        copied = begin + at;
    }
    out.append(text, copied);
    return out;
}

}  // namespace vexor_python_dependencies::support
