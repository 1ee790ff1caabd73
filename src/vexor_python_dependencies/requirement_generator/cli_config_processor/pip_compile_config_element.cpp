/*
 * Builds a compile-command element holding a required flag's text as its key and no value.
 */
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

// A missing key throws before the base element is built.
PipCompileConfigElement::PipCompileConfigElement(const Init& init)
    : CliConfigElement{
          .type = init.type, .key = required_flag(init.key, "PipCompileConfigElement"), .value = std::nullopt} {}

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
