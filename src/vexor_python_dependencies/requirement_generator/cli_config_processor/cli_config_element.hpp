// Base of every command-line element, parameterised by the key enumeration of
// one command: an enumeration whose members each stand for one word (a flag
// such as "--output-file"), given by a `value_of(KEY)` found next to it.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_type.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

template <class KEY_TYPE>
concept CliKey = std::is_enum_v<KEY_TYPE> && requires(KEY_TYPE key) {
    { value_of(key) } -> std::convertible_to<std::string_view>;
};

// Elements are typed records without field validators: an assignment is
// stored as given.
template <CliKey KEY_TYPE>
class CliConfigElement {
public:
    using key_type = KEY_TYPE;

    virtual ~CliConfigElement() = default;

    // The words of this element, in command-line order.
    virtual std::vector<std::string> get_value() const = 0;
    CliConfigType get_type() const { return type_; }

    // "Type of the configuration provided to the client, option or argument"
    CliConfigType type() const { return type_; }
    KEY_TYPE key() const { return key_; }
    void assign_type(CliConfigType value) { type_ = value; }
    void assign_key(KEY_TYPE value) { key_ = value; }

protected:
    // Each element class gives its own `type` and a `key` it has checked.
    CliConfigElement(CliConfigType type, KEY_TYPE key) : type_(type), key_(key) {}
    CliConfigElement(const CliConfigElement&) = default;
    CliConfigElement(CliConfigElement&&) = default;
    CliConfigElement& operator=(const CliConfigElement&) = default;
    CliConfigElement& operator=(CliConfigElement&&) = default;

    std::string key_word() const { return std::string(value_of(key_)); }

private:
    CliConfigType type_;
    KEY_TYPE key_;
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
