// The flags of pip-tools' compile command that the tool knows.
#pragma once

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

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
