// Renders the compile command's option and argument elements as words.
#pragma once

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_processor.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_argument_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_property_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

class PipCompileConfigProcessor
    : public CliConfigProcessor<PipCompilePropertyConfigElement, PipCompileArgumentConfigElement> {};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
