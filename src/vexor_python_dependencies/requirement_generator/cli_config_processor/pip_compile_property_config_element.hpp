// An option of the compile command: its flag alone.
#pragma once

#include <optional>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_option_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

struct PipCompilePropertyConfigElement : CliOptionConfigElement {
    struct Init {
        /// Required: an omitted one is refused with a ValidationError.
        std::optional<PipCompileSupportedConfig> key = std::nullopt;
    };

    explicit PipCompilePropertyConfigElement(const Init& init);
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
