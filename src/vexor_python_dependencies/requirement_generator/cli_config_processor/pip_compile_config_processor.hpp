// Renders the compile command's option and argument elements as words.
#pragma once

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_processor.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

/// Its options are PipCompilePropertyConfigElement, its arguments
/// PipCompileArgumentConfigElement; it renders as every processor does.
struct PipCompileConfigProcessor : CliConfigProcessor {};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
