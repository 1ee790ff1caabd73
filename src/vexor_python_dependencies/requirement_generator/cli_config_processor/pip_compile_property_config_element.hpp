// An option of the compile command: its flag alone.
#pragma once

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_option_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

class PipCompilePropertyConfigElement : public CliOptionConfigElement<PipCompileSupportedConfig> {
public:
    explicit PipCompilePropertyConfigElement(Init init)
        : CliOptionConfigElement(init, "PipCompilePropertyConfigElement") {}
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
