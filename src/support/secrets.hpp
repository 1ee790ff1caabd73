// Keeps index passwords out of the lines the tool shows.
#pragma once

#include <string>
#include <string_view>

namespace vexor_python_dependencies::support {

// The text with the password in the user information of every URL
// ("scheme://user:password@host...") replaced by "****"; nothing else changes.
// Applied where lines leave the tool (progress lines, the error line, the log,
// usage errors), never to what a command computes or writes to a file.
std::string mask_url_passwords(std::string_view text);

}  // namespace vexor_python_dependencies::support
