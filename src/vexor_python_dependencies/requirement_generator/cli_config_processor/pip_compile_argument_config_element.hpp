// An argument of the compile command: its flag, then its value.
#pragma once

#include <optional>
#include <string>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_argument_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

struct PipCompileArgumentConfigElement : CliArgumentConfigElement {
    /// Both fields are required: an omitted one is refused with a ValidationError.
    struct Init {
        std::optional<PipCompileSupportedConfig> key = std::nullopt;
        std::optional<std::string> value = std::nullopt;
    };

    explicit PipCompileArgumentConfigElement(Init init);
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
