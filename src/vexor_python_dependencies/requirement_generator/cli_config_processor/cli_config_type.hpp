// The kinds of command-line element: an option (a flag alone) or an argument
// (a flag and its value).
#pragma once

#include <string_view>

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

enum class CliConfigType { OPTION, ARGUMENT };

// Each member's text is its own name: "OPTION", "ARGUMENT".
std::string_view value_of(CliConfigType type);

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
