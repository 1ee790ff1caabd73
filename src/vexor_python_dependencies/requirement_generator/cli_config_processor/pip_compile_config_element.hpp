// A compile-command element whose kind defaults to an option. Nothing in the
// tool builds one: the argument list is made of the option and argument
// elements.
#pragma once

#include <optional>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

struct PipCompileConfigElement : CliConfigElement {
    struct Init {
        /// "Type of the configuration provided to the client, option or argument"
        CliConfigType type = CliConfigType::OPTION;
        /// Required: an omitted one is refused with a ValidationError.
        std::optional<PipCompileSupportedConfig> key = std::nullopt;
    };

    explicit PipCompileConfigElement(const Init& init);
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
