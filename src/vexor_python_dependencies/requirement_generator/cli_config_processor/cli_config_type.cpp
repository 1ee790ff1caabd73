/*
 * Maps each command-line element kind to its text, and refuses any value outside the enumeration.
 */
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_type.hpp"

#include <string>

#include "support/errors.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

std::string_view value_of(CliConfigType type) {
    switch (type) {
        case CliConfigType::OPTION:
            return "OPTION";
        case CliConfigType::ARGUMENT:
            return "ARGUMENT";
    }
    // Reached only for a value cast from an integer outside the two members. The message includes
    // that integer.
    throw support::InvalidValueError("not a CliConfigType member: " + std::to_string(static_cast<int>(type)));
}

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
