/*
 * Renders one element as its words: the key alone, or the key followed by its value.
 */
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

std::vector<std::string> CliConfigElement::get_value() const {
    // The presence of a value, not the type, decides this, so an element with no value always
    // renders as one word.
    if (!value) return {key};
    return {key, *value};
}

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
