// Renders a list of option and argument elements as the flat list of words
// handed to a command: every option first, then every argument, each group in
// the order given.
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "support/errors.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_argument_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_option_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

template <class PROPERTY, class ARGUMENT>
    requires std::derived_from<PROPERTY, CliOptionConfigElement<typename PROPERTY::key_type>> &&
             std::derived_from<ARGUMENT, CliArgumentConfigElement<typename PROPERTY::key_type>>
class CliConfigProcessor {
public:
    using Element = std::variant<PROPERTY, ARGUMENT>;
    using Config = std::vector<Element>;

    // Partitions by each element's `type` alone (not by its class); an element
    // of neither kind is a GeneralError without a message, raised before any
    // word is made.
    static std::vector<std::string> process_config(const Config& config) {
        using Base = CliConfigElement<typename PROPERTY::key_type>;
        std::vector<std::reference_wrapper<const Base>> options;
        std::vector<std::reference_wrapper<const Base>> arguments;
        for (const Element& element : config) {
            const Base& base = std::visit([](const auto& e) -> const Base& { return e; }, element);
            if (base.get_type() == CliConfigType::OPTION)
                options.push_back(base);
            else if (base.get_type() == CliConfigType::ARGUMENT)
                arguments.push_back(base);
            else
                throw support::GeneralError();
        }
        std::vector<std::string> result;
        for (const auto* group : {&options, &arguments})
            for (const Base& element : *group)
                for (std::string& word : element.get_value()) result.push_back(std::move(word));
        return result;
    }
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
