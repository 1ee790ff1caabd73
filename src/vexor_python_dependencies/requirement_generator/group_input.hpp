// The request for one named group: its name, its root requirements and the
// pinned requirements file it belongs to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexor_python_dependencies::requirement_generator {

// Validates that extra names follow the PEP conventions: a name holding "_"
// draws one kebab-case warning. The name is returned unchanged; nothing is
// ever refused.
std::string validate_extra_name(const std::string& extra);

class GroupInput {
public:
    // Fields by name. All are required: an omitted field (or one given as
    // `{}`, which reads as omitted) is refused, so give an empty list of roots
    // as `std::vector<std::string>{}`.
    struct Init {
        // "Path to the requirements file used for group resolution"
        std::optional<std::filesystem::path> requirements_path = std::nullopt;
        // "Name of the group."
        std::optional<std::string> name = std::nullopt;
        // "Group elements (names of the packages that are contained in the group)"
        std::optional<std::vector<std::string>> groups = std::nullopt;
    };

    // ValidationError naming every missing field.
    explicit GroupInput(Init init);

    // Field validator of `name`; keeps the name exactly as given.
    static std::string name_should_be_valid_extra(const std::string& name);

    const std::filesystem::path& requirements_path() const { return requirements_path_; }
    const std::string& name() const { return name_; }
    const std::vector<std::string>& groups() const { return groups_; }

    // Assignments are validated like construction values.
    void assign_requirements_path(std::filesystem::path value);
    void assign_name(std::string value);
    void assign_groups(std::vector<std::string> value);

private:
    std::filesystem::path requirements_path_;
    std::string name_;
    std::vector<std::string> groups_;
};

}  // namespace vexor_python_dependencies::requirement_generator
