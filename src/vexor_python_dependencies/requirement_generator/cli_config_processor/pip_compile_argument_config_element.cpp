/*
 * Checks that an Init names both a key and a value, then builds an argument element whose flag is
 * the key's enumerator text.
 */
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_argument_config_element.hpp"

#include <utility>

#include "support/record.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {
namespace {

CliArgumentConfigElement checked(PipCompileArgumentConfigElement::Init init) {
    // Collects the missing required fields under this record name before anything is built.
    support::RecordCheck check("PipCompileArgumentConfigElement");
    check.require(init.key, "key");
    check.require(init.value, "value");
    check.done();
    // The dereferences rely on done() having thrown for any missing field.
    return CliArgumentConfigElement(std::string(value_of(*init.key)), std::move(*init.value));
}

}  // namespace

// The check runs while the base is being constructed, so a failed Init never yields an element.
PipCompileArgumentConfigElement::PipCompileArgumentConfigElement(Init init)
    : CliArgumentConfigElement(checked(std::move(init))) {}

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
