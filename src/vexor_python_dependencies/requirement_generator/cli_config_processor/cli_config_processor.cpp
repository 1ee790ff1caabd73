/*
 * Splits the elements into options and arguments by type, then flattens their words with all
 * options first, each group keeping the input order.
 */
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_processor.hpp"

#include "support/errors.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

std::vector<std::string> CliConfigProcessor::process_config(const std::vector<CliConfigElement>& config) {
    // Pointers into config are kept only for the length of this call.
    std::vector<const CliConfigElement*> options;
    std::vector<const CliConfigElement*> arguments;
    for (const CliConfigElement& element : config) {
        if (element.get_type() == CliConfigType::OPTION)
            options.push_back(&element);
        else if (element.get_type() == CliConfigType::ARGUMENT)
            arguments.push_back(&element);
        else
            throw support::GeneralError();
    }
    std::vector<std::string> result;
    // Options are emitted first: an option and an argument in that order render as, for example,
    // "--a --b val".
    for (const auto* group : {&options, &arguments})
        for (const CliConfigElement* element : *group)
            for (std::string& word : element->get_value()) result.push_back(std::move(word));
    return result;
}

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
