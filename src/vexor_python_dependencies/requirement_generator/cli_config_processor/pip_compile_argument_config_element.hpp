// An argument of the compile command: its flag, then its value.
#pragma once

#include <utility>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_argument_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

class PipCompileArgumentConfigElement : public CliArgumentConfigElement<PipCompileSupportedConfig> {
public:
    explicit PipCompileArgumentConfigElement(Init init)
        : CliArgumentConfigElement(std::move(init), "PipCompileArgumentConfigElement") {}
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
