/*
 * Builds one group request, which requires a requirements path, a name and a list of roots. The
 * name passes through the extra-name validator both at construction and on assignment. That
 * validator may log a warning but never changes or refuses the name.
 */
#include "vexor_python_dependencies/requirement_generator/group_input.hpp"

#include <utility>

#include "support/log.hpp"
#include "support/record.hpp"

namespace vexor_python_dependencies::requirement_generator {

std::string validate_extra_name(const std::string& extra) {
    if (extra.find('_') != std::string::npos)
        support::log::warning("Extra " + extra + " should be using kebab-case, see https://peps.python.org/pep-0685/");
    return extra;
}

GroupInput::GroupInput(Init init) {
    support::RecordCheck check("GroupInput");
    check.require(init.requirements_path, "requirements_path");
    check.require(init.name, "name");
    // Validated only when present, so a missing name is reported by done() instead of being
    // dereferenced here.
    if (init.name) init.name = name_should_be_valid_extra(*init.name);
    check.require(init.groups, "groups");
    check.done();
    requirements_path_ = std::move(*init.requirements_path);
    name_ = std::move(*init.name);
    groups_ = std::move(*init.groups);
}

std::string GroupInput::name_should_be_valid_extra(const std::string& name) {
    return validate_extra_name(name);
}

void GroupInput::assign_requirements_path(std::filesystem::path value) {
    requirements_path_ = std::move(value);
}
void GroupInput::assign_name(std::string value) {
    name_ = name_should_be_valid_extra(value);
}
void GroupInput::assign_groups(std::vector<std::string> value) {
    groups_ = std::move(value);
}

}  // namespace vexor_python_dependencies::requirement_generator
