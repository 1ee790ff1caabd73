// The pieces of URL syntax that more than one module reads (RFC 3986, as
// urllib.parse reads it).
#pragma once

#include <string_view>

namespace vexor_python_dependencies::support {

// A character of a URL scheme after its first: a letter, a digit, "+", "-" or ".".
bool is_scheme_character(char c);
// A URL scheme: a letter, then scheme characters.
bool is_scheme(std::string_view text);

}  // namespace vexor_python_dependencies::support
