// The flags of pip-tools' compile command that the tool knows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

enum class PipCompileSupportedConfig {
    QUIET,
    NO_ANNOTATE,
    NO_HEADER,
    NO_EMIT_FIND_LINKS,
    NO_EMIT_INDEX_URL,
    NO_EMIT_OPTIONS,
    NO_EMIT_TRUSTED_HOST,
    STRIP_EXTRAS,  // declared, not used
    OUTPUT_FILE,
    INDEX_URL,  // declared, not used
    EXTRA_INDEX_URL,
    TRUSTED_HOST,
};

// The member's flag text, such as "--output-file".
std::string_view value_of(PipCompileSupportedConfig key);

// The flag text of a key that the record named `record` requires: a
// ValidationError naming the field when it was not given.
std::string required_flag(const std::optional<PipCompileSupportedConfig>& key, std::string_view record);

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
