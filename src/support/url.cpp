/*
 * Checks text against URL scheme syntax: an ASCII letter first, then letters, digits, "+", "-" or
 * ".".
 */
#include "support/url.hpp"

#include <algorithm>

namespace vexor_python_dependencies::support {
namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool is_scheme_character(char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Empty text is never a scheme; all_of also rechecks the first character, which a letter always
// passes.
bool is_scheme(std::string_view text) {
    return !text.empty() && is_letter(text.front()) && std::all_of(text.begin(), text.end(), is_scheme_character);
}

}  // namespace vexor_python_dependencies::support
