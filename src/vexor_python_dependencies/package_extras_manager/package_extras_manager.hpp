// The release configuration (default folders and files, default package
// indexes) and PackageExtrasManager, the one place from which the release work
// drives requirement resolution and grouping.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexor_python_dependencies/requirement_generator/generator_output.hpp"
#include "vexor_python_dependencies/requirement_generator/group_input.hpp"
#include "vexor_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace vexor_python_dependencies::python_env {
class Interpreter;
class PythonEnvironment;
}  // namespace vexor_python_dependencies::python_env

namespace vexor_python_dependencies::package_extras_manager {

// Computed once when the program starts, in this order, and only read later.
// The parent of the folder holding the executable, absolute, symlinks resolved.
extern const std::filesystem::path ROOT_PATH;
extern const std::filesystem::path RUNTIME_FOLDER;
extern const std::filesystem::path RUNTIME_REQUIREMENTS;
extern const std::filesystem::path SETUP_FOLDER;
extern const std::filesystem::path DEFAULT_EXCLUDE_TXT;
// The "pypi-all" index first, then the "pypi-snapshot" one; both carry
// INDEX_USER and INDEX_PASS as the environment held them at start-up.
extern const std::vector<std::string> DEFAULT_EXTRAS_PYPI;
extern const std::vector<std::string> DEFAULT_TRUSTED_DOMAINS;

// Host of the private package index when VEXOR_INDEX_HOST is unset or empty.
inline constexpr const char* DEFAULT_INDEX_HOST = "pypi.corvantis.internal";

// ROOT_PATH for an executable at `executable`: its parent's parent, made
// absolute and resolved as far as it exists.
std::filesystem::path root_path_of(const std::filesystem::path& executable);

// The two default extra index URLs on `host`. With both credentials absent the
// URLs carry no user information; with only one given the other counts as empty.
// The values are inserted exactly as given.
std::vector<std::string> default_extras_pypi(const std::string& host, const std::optional<std::string>& user,
                                             const std::optional<std::string>& password);

using requirement_generator::GeneratorOutput;
using requirement_generator::GroupInput;
using requirement_generator::PinnedGroupsMap;

// Basically an invoker class to RequirementGenerator and GroupGenerator so all management in order to create
// the extras used by the package is controlled in one place.
//
// Each operation works on the interpreter or the Python environment given, or,
// without one, on that of the interpreter the settings give.
class PackageExtrasManager {
public:
    // Resolves requirements to a file and returns the path to the generated file.
    static GeneratorOutput resolve_requirements(const python_env::Interpreter& interpreter,
                                                const std::filesystem::path& input_in_file_path,
                                                const std::filesystem::path& output_req_txt_path,
                                                const std::string& output_txt_name,
                                                const std::vector<std::string>& extras_list,
                                                const std::vector<std::string>& trusted_domains);
    static GeneratorOutput resolve_requirements(
        const std::filesystem::path& input_in_file_path = RUNTIME_REQUIREMENTS,
        const std::filesystem::path& output_req_txt_path = SETUP_FOLDER,
        const std::string& output_txt_name = "vexor_runtime_pinned_versions.txt",
        const std::vector<std::string>& extras_list = DEFAULT_EXTRAS_PYPI,
        const std::vector<std::string>& trusted_domains = DEFAULT_TRUSTED_DOMAINS);

    // Installs a set of resolved requirements on the system.
    static void install_requirements(const python_env::Interpreter& interpreter, const GeneratorOutput& gen_output,
                                     const std::vector<std::string>& extras_list,
                                     const std::vector<std::string>& trusted_domains);
    static void install_requirements(const GeneratorOutput& gen_output,
                                     const std::vector<std::string>& extras_list = DEFAULT_EXTRAS_PYPI,
                                     const std::vector<std::string>& trusted_domains = DEFAULT_TRUSTED_DOMAINS);

    // Provides the list of groups expected in a release of this library.
    static std::vector<GroupInput> release_groups(const python_env::PythonEnvironment& environment,
                                                  const std::filesystem::path& resolved_txt);
    static std::vector<GroupInput> release_groups(const std::filesystem::path& resolved_txt);

    // Processes a list of group input into a map of group name to an
    // exhaustive list of transitive dependencies with pinned versions.
    //
    // Note that this method will require the requirements to be installed to
    // function properly.
    static PinnedGroupsMap process_groups(const python_env::PythonEnvironment& environment,
                                          const std::vector<GroupInput>& groups,
                                          const std::optional<std::filesystem::path>& exclude_txt_path = std::nullopt);
    static PinnedGroupsMap process_groups(const std::vector<GroupInput>& groups,
                                          const std::optional<std::filesystem::path>& exclude_txt_path = std::nullopt);

    // The installed environment is read after the installation.
    static PinnedGroupsMap generate_extras_to_setup(const python_env::PythonEnvironment& environment,
                                                    const std::filesystem::path& input_in_file_path,
                                                    const std::filesystem::path& output_req_txt_path,
                                                    const std::string& output_txt_name,
                                                    const std::filesystem::path& exclude_txt_path,
                                                    const std::vector<std::string>& extras_list,
                                                    const std::vector<std::string>& trusted_domains);
    static PinnedGroupsMap generate_extras_to_setup(
        const std::filesystem::path& input_in_file_path = RUNTIME_REQUIREMENTS,
        const std::filesystem::path& output_req_txt_path = SETUP_FOLDER,
        const std::string& output_txt_name = "vexor_runtime_pinned_versions.txt",
        const std::filesystem::path& exclude_txt_path = DEFAULT_EXCLUDE_TXT,
        const std::vector<std::string>& extras_list = DEFAULT_EXTRAS_PYPI,
        const std::vector<std::string>& trusted_domains = DEFAULT_TRUSTED_DOMAINS);

    // Given a package, build a group for each of its extras.
    static std::vector<GroupInput> compose_groups_from_req_extras(const python_env::PythonEnvironment& environment,
                                                                  const std::string& requirement,
                                                                  const std::filesystem::path& req_file_path);
    static std::vector<GroupInput> compose_groups_from_req_extras(const std::string& requirement,
                                                                  const std::filesystem::path& req_file_path);
};

}  // namespace vexor_python_dependencies::package_extras_manager
