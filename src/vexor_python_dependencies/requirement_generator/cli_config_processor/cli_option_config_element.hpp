// An option: a flag without a value, rendered as one word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/record.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

template <CliKey KEY_TYPE>
class CliOptionConfigElement : public CliConfigElement<KEY_TYPE> {
public:
    // `key` is required: an omitted one is refused with a ValidationError.
    struct Init {
        std::optional<KEY_TYPE> key = std::nullopt;
    };

    explicit CliOptionConfigElement(Init init) : CliOptionConfigElement(init, "CliOptionConfigElement") {}

    // The key's text alone.
    std::vector<std::string> get_value() const override { return {this->key_word()}; }

protected:
    // `record` names the element class in a refusal.
    CliOptionConfigElement(const Init& init, std::string_view record)
        : CliConfigElement<KEY_TYPE>(CliConfigType::OPTION, checked(init, record).key.value()) {}

private:
    static const Init& checked(const Init& init, std::string_view record) {
        support::RecordCheck check(record);
        check.require(init.key, "key");
        check.done();
        return init;
    }
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
