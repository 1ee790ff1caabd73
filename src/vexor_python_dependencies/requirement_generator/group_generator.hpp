// Cuts the installed environment into named groups of requirements, reads the
// exclude file, and turns generated groups into the group requirements map.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tsl/ordered_map.h>

#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"
#include "vexor_python_dependencies/requirement_generator/group_input.hpp"
#include "vexor_python_dependencies/requirement_generator/group_output.hpp"

namespace vexor_python_dependencies::requirement_generator {

// Group name to the requirement texts of that group, names in the order of
// their first occurrence.
using GroupRequirementsMap = tsl::ordered_map<std::string, std::vector<std::string>>;

// Stateless: every operation is class-level and takes everything as arguments.
class GroupGenerator {
public:
    // Parses a text file of package names into a list of packages, and gives
    // an empty list if the path does not exist. Every line, stripped, in file
    // order: blank lines, duplicates and lines starting with "#" stay.
    // FileSystemError naming the path for a folder, an unreadable file or
    // bytes that are not UTF-8.
    static std::vector<std::string> parse_exclude_txt(const std::filesystem::path& exclude_path);

    // One entry per group name; a later group of the same name replaces the
    // list and keeps the first place.
    static GroupRequirementsMap from_group_outputs_to_req_dict(const std::vector<GroupOutput>& group_info);

    // Builds one map of the installed environment with extras (also for an
    // empty list) and cuts every group from it, in request order: the
    // environment given, or that of the interpreter the settings give.
    static std::vector<GroupOutput> generate_groups(
        const python_env::InstalledEnvironment& environment, const std::vector<GroupInput>& groups_config,
        const std::optional<std::vector<std::string>>& exclude_packages = std::nullopt,
        std::optional<long long> depth = std::nullopt);
    static std::vector<GroupOutput> generate_groups(
        const std::vector<GroupInput>& groups_config,
        const std::optional<std::vector<std::string>>& exclude_packages = std::nullopt,
        std::optional<long long> depth = std::nullopt);

    // Generates one group from its request: the extract of the map from the
    // group's roots, without the excluded packages (removed from the extract,
    // so what only they required becomes a root of it), level by level down to
    // `depth`. The map itself is left unchanged.
    static GroupOutput generate_group(const DependencyMap& dependency_map, const GroupInput& group_config,
                                      const std::optional<std::vector<std::string>>& exclude_packages = std::nullopt,
                                      std::optional<long long> depth = std::nullopt);

    // Composes a set of dependencies sorted by depth into an ordered set: the
    // first list holds what is directly required, the second what the first
    // requires, and so on. Each text stands once, where it first occurs.
    static OrderedTextSet compose_sorted_dependencies(const std::vector<std::vector<std::string>>& soted_dependencies);
};

}  // namespace vexor_python_dependencies::requirement_generator
