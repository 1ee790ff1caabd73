// The resolution result: the input file, the pinned file that was written and
// the versions read back from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <tsl/ordered_map.h>

namespace vexor_python_dependencies::requirement_generator {

// Base package name to the version text that follows "==" in a pinned
// requirements file, in the order the names first appear.
using VersionsMap = tsl::ordered_map<std::string, std::string>;

class GeneratorOutput {
public:
    // Fields by name, all required (an omitted field is refused).
    struct Init {
        // "Reference to the req.in file"
        std::optional<std::filesystem::path> input_path = std::nullopt;
        // "Reference to the generated req.txt file"
        std::optional<std::filesystem::path> txt_path = std::nullopt;
        // "Computed requirements entries"
        std::optional<VersionsMap> reqs_versions_map = std::nullopt;
    };

    // ValidationError naming every missing field.
    explicit GeneratorOutput(Init init);

    const std::filesystem::path& input_path() const { return input_path_; }
    const std::filesystem::path& txt_path() const { return txt_path_; }
    const VersionsMap& reqs_versions_map() const { return reqs_versions_map_; }

    // Assignments are validated like construction values; with no field
    // validator, that is the type check the compiler makes.
    void assign_input_path(std::filesystem::path value) { input_path_ = std::move(value); }
    void assign_txt_path(std::filesystem::path value) { txt_path_ = std::move(value); }
    void assign_reqs_versions_map(VersionsMap value) { reqs_versions_map_ = std::move(value); }

private:
    std::filesystem::path input_path_;
    std::filesystem::path txt_path_;
    VersionsMap reqs_versions_map_;
};

}  // namespace vexor_python_dependencies::requirement_generator
