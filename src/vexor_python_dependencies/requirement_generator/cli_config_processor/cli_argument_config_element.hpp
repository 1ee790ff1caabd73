// An argument: a flag followed by its value, rendered as two words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/record.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

template <CliKey KEY_TYPE>
class CliArgumentConfigElement : public CliConfigElement<KEY_TYPE> {
public:
    // Both fields are required: an omitted one is refused with a ValidationError.
    struct Init {
        std::optional<KEY_TYPE> key = std::nullopt;
        // "Value for the argument."
        std::optional<std::string> value = std::nullopt;
    };

    explicit CliArgumentConfigElement(Init init) : CliArgumentConfigElement(std::move(init), "CliArgumentConfigElement") {}

    // The key's text, then `value` unchanged (an empty value is an empty word).
    std::vector<std::string> get_value() const override { return {this->key_word(), value_}; }

    const std::string& value() const { return value_; }
    void assign_value(std::string value) { value_ = std::move(value); }

protected:
    // `record` names the element class in a refusal.
    CliArgumentConfigElement(Init init, std::string_view record)
        : CliConfigElement<KEY_TYPE>(CliConfigType::ARGUMENT, checked(init, record).key.value()),
          value_(std::move(init.value).value()) {}

private:
    static const Init& checked(const Init& init, std::string_view record) {
        support::RecordCheck check(record);
        check.require(init.key, "key");
        check.require(init.value, "value");
        check.done();
        return init;
    }

    std::string value_;
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
