// A compile-command element whose kind defaults to an option. Nothing in the
// tool builds one; like its base it renders no words of its own, so only a
// class that defines get_value() can be made from it.
#pragma once

#include <optional>

#include "support/record.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/cli_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

class PipCompileConfigElement : public CliConfigElement<PipCompileSupportedConfig> {
public:
    struct Init {
        // "Type of the configuration provided to the client, option or argument"
        CliConfigType type = CliConfigType::OPTION;
        // Required: an omitted one is refused with a ValidationError.
        std::optional<PipCompileSupportedConfig> key = std::nullopt;
    };

    explicit PipCompileConfigElement(const Init& init)
        : CliConfigElement(init.type, checked(init).key.value()) {}

private:
    static const Init& checked(const Init& init) {
        support::RecordCheck check("PipCompileConfigElement");
        check.require(init.key, "key");
        check.done();
        return init;
    }
};

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
