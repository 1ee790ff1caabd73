// One element of a command's argument list: a flag, and for an argument the
// value that follows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_type.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

/// A plain record: nothing validates an assignment. The element classes add no
/// field to it, so a list of CliConfigElement holds options and arguments
/// alike.
struct CliConfigElement {
    /// "Type of the configuration provided to the client, option or argument";
    /// the processor groups by it alone.
    CliConfigType type;
    /// The flag as the command spells it ("--output-file"): the text of a
    /// member of that command's key enumeration.
    std::string key;
    /// "Value for the argument."; an option has none.
    std::optional<std::string> value;

    /// The element's words in command-line order: the flag, then the value
    /// unchanged (an empty value is an empty word).
    std::vector<std::string> get_value() const;
    CliConfigType get_type() const { return type; }
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
