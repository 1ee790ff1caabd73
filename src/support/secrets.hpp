// Keeps index credentials out of everything the tool itself shows or writes.
#pragma once

#include <string>

namespace vexor_python_dependencies::support {

// Remembers a secret value (a password read from the environment); every later
// redact_secrets() replaces each occurrence with "****". Empty values are ignored.
void register_secret(const std::string& value);

// The text with the password of every "scheme://user:password@host" replaced by
// "****" and every registered secret replaced by "****".
std::string redact_secrets(const std::string& text);

}  // namespace vexor_python_dependencies::support
