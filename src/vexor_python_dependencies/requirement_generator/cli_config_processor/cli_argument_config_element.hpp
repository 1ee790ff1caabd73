// An argument: a flag followed by its value, rendered as two words.
#pragma once

#include <string>
#include <utility>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

struct CliArgumentConfigElement : CliConfigElement {
    CliArgumentConfigElement(std::string key, std::string value)
        : CliConfigElement{.type = CliConfigType::ARGUMENT, .key = std::move(key), .value = std::move(value)} {}
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
