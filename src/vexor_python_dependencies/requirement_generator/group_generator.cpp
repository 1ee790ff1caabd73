/*
 * Turns the installed environment into named requirement groups. One dependency map with extras is
 * built per generate_groups call. Each group is cut from it by extracting from its roots, dropping
 * excluded packages and walking levels down to an optional depth. Those levels are then flattened
 * into an ordered set of texts. Reading the exclude file and turning outputs into a name-to-list
 * map support callers around this path.
 */
#include "vexor_python_dependencies/requirement_generator/group_generator.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "python_env/environment.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/path.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::requirement_generator {

std::vector<std::string> GroupGenerator::parse_exclude_txt(const std::filesystem::path& exclude_path) {
    // Nothing there (a dangling link included) means no exclusions; any other
    // failure to look is an error, as reading would be.
    struct stat st {};
    // stat follows links, so a dangling link reports ENOENT and counts as absent, like a missing
    // path.
    if (::stat(support::path_text(exclude_path).c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR || err == ELOOP) return {};
        throw support::FileSystemError("cannot read " + support::path_text(exclude_path) + ": " + std::strerror(err));
    }
    std::vector<std::string> lines = support::splitlines(support::read_text_file(exclude_path));
    for (std::string& line : lines) line = support::strip(line);
    return lines;
}

GroupRequirementsMap GroupGenerator::from_group_outputs_to_req_dict(const std::vector<GroupOutput>& group_info) {
    GroupRequirementsMap requirements;
    for (const GroupOutput& group : group_info)
        requirements.insert_or_assign(group.name(), std::vector<std::string>(group.reqs().begin(), group.reqs().end()));
    return requirements;
}

std::vector<GroupOutput> GroupGenerator::generate_groups(
    const python_env::InstalledEnvironment& environment, const std::vector<GroupInput>& groups_config,
    const std::optional<std::vector<std::string>>& exclude_packages, std::optional<long long> depth) {
    // Built once and only read afterwards; each group works on its own extract, so one group's
    // exclusions never reach the next.
    const DependencyMap dependency_map = DependencyMap::from_installed(environment, true);
    std::vector<GroupOutput> groups;
    groups.reserve(groups_config.size());
    for (const GroupInput& group_config : groups_config)
        groups.push_back(generate_group(dependency_map, group_config, exclude_packages, depth));
    return groups;
}

std::vector<GroupOutput> GroupGenerator::generate_groups(
    const std::vector<GroupInput>& groups_config, const std::optional<std::vector<std::string>>& exclude_packages,
    std::optional<long long> depth) {
    return generate_groups(python_env::PythonEnvironment::from_settings().installed(), groups_config, exclude_packages,
                           depth);
}

GroupOutput GroupGenerator::generate_group(const DependencyMap& dependency_map, const GroupInput& group_config,
                                           const std::optional<std::vector<std::string>>& exclude_packages,
                                           std::optional<long long> depth) {
    PackageList roots;
    roots.reserve(group_config.groups().size());
    // Roots are parsed like any package text, so a root with more than one "[" makes from_string
    // throw and ends the whole call.
    for (const std::string& root : group_config.groups()) roots.push_back(Package::from_string(root));

    DependencyMap extract = dependency_map.extract_from_roots(roots);
    // Exclusions are applied to the extract after extraction, so an excluded root's dependencies
    // are still pulled in.
    if (exclude_packages)
        for (const std::string& excluded : *exclude_packages) extract.remove_package(Package::from_string(excluded));

    // The composed set keeps each text at its first place, and a repeat inside
    // a level never comes before that place, so levels without repeats compose
    // to the same set; with them, a group of much-shared packages would cost
    // far more than its extract.
    std::vector<std::vector<std::string>> requirements_by_depth;
    // The private levels is reachable because GroupGenerator is a friend of DependencyMap. Passing
    // false lists each package once per level.
    for (const PackageList& level : extract.levels(depth, false)) {
        std::vector<std::string>& texts = requirements_by_depth.emplace_back();
        texts.reserve(level.size());
        for (const Package& package : level) texts.push_back(package.to_string());
    }
    return GroupOutput(
        GroupOutput::Init{.name = group_config.name(), .reqs = compose_sorted_dependencies(requirements_by_depth)});
}

OrderedTextSet GroupGenerator::compose_sorted_dependencies(
    const std::vector<std::vector<std::string>>& soted_dependencies) {
    OrderedTextSet composed;
    // insert skips texts already present: levels [[a,b],[b,c]] give a, b, c, with b at its
    // first-level place.
    for (const std::vector<std::string>& level : soted_dependencies) composed.insert(level.begin(), level.end());
    return composed;
}

}  // namespace vexor_python_dependencies::requirement_generator
