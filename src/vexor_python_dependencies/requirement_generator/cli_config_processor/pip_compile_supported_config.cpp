/*
 * Maps each supported compile flag to its command-line text, and checks that a required key was
 * given before rendering it.
 */
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_supported_config.hpp"

#include <string>

#include "support/errors.hpp"
#include "support/record.hpp"

namespace vexor_python_dependencies::requirement_generator::cli_config_processor {

// Returns string literals, which have static storage, so the returned views stay valid for the
// whole run.
std::string_view value_of(PipCompileSupportedConfig key) {
    using K = PipCompileSupportedConfig;
    switch (key) {
        case K::QUIET:
            return "-q";
        case K::NO_ANNOTATE:
            return "--no-annotate";
        case K::NO_HEADER:
            return "--no-header";
        case K::NO_EMIT_FIND_LINKS:
            return "--no-emit-find-links";
        case K::NO_EMIT_INDEX_URL:
            return "--no-emit-index-url";
        case K::NO_EMIT_OPTIONS:
            return "--no-emit-options";
        case K::NO_EMIT_TRUSTED_HOST:
            return "--no-emit-trusted-host";
        case K::STRIP_EXTRAS:
            return "--strip-extras";
        case K::OUTPUT_FILE:
            return "--output-file";
        case K::INDEX_URL:
            return "--index-url";
        case K::EXTRA_INDEX_URL:
            return "--extra-index-url";
        case K::TRUSTED_HOST:
            return "--trusted-host";
    }
    // Only a value cast from outside the enumeration gets here: never render it as a flag.
    throw support::InvalidValueError("not a PipCompileSupportedConfig member: " +
                                     std::to_string(static_cast<int>(key)));
}

// Both element constructors call this with their own type name as the record, so the error says
// which element lacked its key.
std::string required_flag(const std::optional<PipCompileSupportedConfig>& key, std::string_view record) {
    support::RecordCheck check(record);
    check.require(key, "key");
    // A missing key is reported here as a ValidationError, so the dereference below runs only when
    // a key was given.
    check.done();
    return std::string(value_of(*key));
}

}  // namespace vexor_python_dependencies::requirement_generator::cli_config_processor
