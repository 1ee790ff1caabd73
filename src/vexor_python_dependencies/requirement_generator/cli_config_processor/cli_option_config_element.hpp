// An option: a flag without a value, rendered as one word.
#pragma once

#include <string>
#include <utility>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

struct CliOptionConfigElement : CliConfigElement {
    explicit CliOptionConfigElement(std::string key)
        : CliConfigElement{.type = CliConfigType::OPTION, .key = std::move(key), .value = std::nullopt} {}
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
