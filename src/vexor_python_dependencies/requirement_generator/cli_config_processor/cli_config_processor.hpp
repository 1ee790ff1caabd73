// Renders a list of option and argument elements as the flat list of words
// handed to a command.
#pragma once

#include <string>
#include <vector>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

class CliConfigProcessor {
public:
    /// Every option first, then every argument, each group in the order given;
    /// nothing is merged or dropped. Elements are grouped by their `type`
    /// alone (not by how they render); an element of neither kind is a
    /// GeneralError without a message, raised before any word is made.
    static std::vector<std::string> process_config(const std::vector<CliConfigElement>& config);
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
