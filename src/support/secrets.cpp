#include "support/secrets.hpp"

#include <vector>

namespace vexor_python_dependencies::support {
namespace {

std::vector<std::string>& secrets() {
    static std::vector<std::string> values;
    return values;
}

const std::string kMask = "****";

// Masks the password part of the user information of each URL in the text.
std::string redact_url_passwords(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t scheme = text.find("://", pos);
        if (scheme == std::string::npos) break;
        std::size_t auth_begin = scheme + 3;
        // The authority ends at the first "/", "?", "#" or blank.
        std::size_t auth_end = text.find_first_of("/?# \t\r\n\"'", auth_begin);
        if (auth_end == std::string::npos) auth_end = text.size();
        std::size_t at = text.rfind('@', auth_end == 0 ? 0 : auth_end - 1);
        if (at != std::string::npos && at >= auth_begin && at < auth_end) {
            std::size_t colon = text.find(':', auth_begin);
            if (colon != std::string::npos && colon < at) {
                out.append(text, pos, colon + 1 - pos);
                out += kMask;
                out.append(text, at, auth_end - at);
                pos = auth_end;
                continue;
            }
        }
        out.append(text, pos, auth_end - pos);
        pos = auth_end;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

void register_secret(const std::string& value) {
    if (!value.empty()) secrets().push_back(value);
}

std::string redact_secrets(const std::string& text) {
    std::string out = redact_url_passwords(text);
    for (const auto& secret : secrets()) {
        std::size_t at = 0;
        while ((at = out.find(secret, at)) != std::string::npos) {
            out.replace(at, secret.size(), kMask);
            at += kMask.size();
        }
    }
    return out;
}

}  // namespace vexor_python_dependencies::support
