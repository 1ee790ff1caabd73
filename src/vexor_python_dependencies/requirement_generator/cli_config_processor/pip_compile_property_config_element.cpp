/*
 * Builds a compile-command option from its key alone, passing the flag's text to the option
 * element.
 */
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_property_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

// A missing key throws, naming this record.
PipCompilePropertyConfigElement::PipCompilePropertyConfigElement(const Init& init)
    : CliOptionConfigElement(required_flag(init.key, "PipCompilePropertyConfigElement")) {}

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
