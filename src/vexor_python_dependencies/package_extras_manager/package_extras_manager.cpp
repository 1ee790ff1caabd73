/*
 * Works out the release configuration once at start-up and offers static operations that drive
 * requirement resolution, installation and group pinning. The root folder comes from where the
 * executable lies, and the folders and files below it come from that root. The default index URLs
 * and trusted domain come from environment variables. generate_extras_to_setup runs the steps in a
 * fixed order: resolve to a pinned file, install that file, build the release groups against it,
 * then pin every group. The order matters because process_groups reads what is installed. Each
 * operation has an overload that takes an interpreter or environment, and one that builds it from
 * the settings on every call.
 */
#include "vexor_python_dependencies/package_extras_manager/package_extras_manager.hpp"

#include <cstdlib>
#include <sys/auxv.h>
#include <system_error>

#include "python_env/environment.hpp"
#include "python_env/index_credentials.hpp"
#include "support/errors.hpp"
#include "support/path.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"
#include "vexor_python_dependencies/requirement_generator/generator_input.hpp"
#include "vexor_python_dependencies/requirement_generator/group_generator.hpp"

namespace vexor_python_dependencies::package_extras_manager {
namespace fs = std::filesystem;
using requirement_generator::DependencyMap;
using requirement_generator::GeneratorInput;
using requirement_generator::GroupGenerator;
using requirement_generator::Package;
using requirement_generator::RequirementGenerator;

namespace {

// Gives nullopt only for an unset variable. A variable set to empty text comes back as an empty
// string, so for INDEX_USER or INDEX_PASS it still counts as present.
std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Where the running program lies, as the system reports it; without /proc, the
// path it was started by (still relative to the start-up working directory).
fs::path executable_path() {
    // The error_code overload turns a missing or unreadable /proc into the fallback below instead
    // of an exception.
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (!error) return path;
    // getauxval returns an integer, zero when the entry is absent; that zero becomes nullptr here.
    const char* started_as = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    // With neither source available the result is an empty path, which root_path_of still
    // receives.
    return started_as != nullptr ? fs::path(started_as) : fs::path();
}

// Reads the environment on each call, and this runs twice during start-up: once for the index URLs
// and once for the trusted domains.
std::string index_host() {
    std::optional<std::string> host = environment_value("VEXOR_INDEX_HOST");
    return host && !host->empty() ? *host : std::string(DEFAULT_INDEX_HOST);
}

std::vector<std::string> default_extras_from_environment() {
    const std::string host = index_host();
    const std::optional<std::string> user = environment_value("INDEX_USER");
    const std::optional<std::string> password = environment_value("INDEX_PASS");
    // An INDEX_USER set to empty still counts as present, so the URLs gain ":pass@" with an empty
    // user part.
    std::vector<std::string> urls = default_extras_pypi(host, user, password);
    // The credentials reach pip whole from the settings, never parsed back out
    // of these URLs, which raw values can make ambiguous.
    if (user || password)
        for (const std::string& url : urls)
            python_env::remember_composed_url(url, host, user.value_or(""), password.value_or(""));
    // Each URL is registered once with its host and credentials before the list is returned.
    return urls;
}

}  // namespace

// Example: for /opt/app/bin/tool the root is /opt/app, made absolute and then resolved.
fs::path root_path_of(const fs::path& executable) {
    // The executable's folder is the installation folder; the root is above it.
    fs::path root = support::path_parent(support::path_parent(executable));
    std::error_code error;
    // A relative path, such as the start-up fallback, is made absolute against the current working
    // directory.
    fs::path absolute = fs::absolute(root, error);
    // If the path cannot be made absolute, the plain parent of the parent is returned unchanged.
    if (error) return root;
    // weakly_canonical resolves symlinks and dot segments only for the part of the path that
    // exists. On failure the absolute, unresolved path is kept.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute : resolved;
}

// Always returns exactly two URLs, in this order.
std::vector<std::string> default_extras_pypi(const std::string& host, const std::optional<std::string>& user,
                                             const std::optional<std::string>& password) {
    std::string authority = host;
    // Either credential alone adds user information, with the missing one left empty. A password
    // "p" alone gives ":p@host".
    if (user || password) authority = user.value_or("") + ":" + password.value_or("") + "@" + host;
    return {"https://" + authority + "/repository/pypi-all/simple",
            "https://" + authority + "/repository/pypi-snapshot/simple"};
}

// These namespace-scope constants are initialized in the order they are written. Each one depends
// on the ones before it, starting from the executable's location.
const fs::path ROOT_PATH = root_path_of(executable_path());
const fs::path RUNTIME_FOLDER = ROOT_PATH / "runtime";
const fs::path RUNTIME_REQUIREMENTS = RUNTIME_FOLDER / "requirements_vexor_runtime.txt";
const fs::path SETUP_FOLDER = ROOT_PATH / "setup";
const fs::path DEFAULT_EXCLUDE_TXT = SETUP_FOLDER / "exclude.txt";
// Building this list also registers the composed URLs with python_env as a side effect during
// start-up.
const std::vector<std::string> DEFAULT_EXTRAS_PYPI = default_extras_from_environment();
// The trusted domain is the bare host, with no credentials and no scheme.
const std::vector<std::string> DEFAULT_TRUSTED_DOMAINS = {index_host()};

namespace {

// The fixed release groups, in release order, with their roots.
struct ReleaseGroup {
    // Becomes the group's name in the pinned output.
    const char* name;
    // Requirement strings, some with extras in brackets, from which the group's members are
    // gathered.
    std::vector<std::string> roots;
};

// The function-local static is built on first use and shared by every later call.
const std::vector<ReleaseGroup>& fixed_release_groups() {
    // This order is the order in which release_groups emits the fixed groups, ahead of any extras
    // groups.
    static const std::vector<ReleaseGroup> groups = {
        {"full-runtime",
         {"corvantis-vexor-tessel[all]", "corvantis-vexor-preprocessor-internal",
          "corvantis-vexor-pipeline-interface"}},
        {"corvantis-vexor-tessel-all", {"corvantis-vexor-tessel[all]"}},
        {"data-science", {"numpy", "pandas"}},
        {"full-preprocessor-internal", {"corvantis-vexor-preprocessor-internal"}},
        {"external-runtime",
         {"corvantis-vexor-tessel[all]", "corvantis-vexor-preprocessor[all]", "corvantis-vexor-pipeline-interface"}},
    };
    return groups;
}

// The in-house package whose extras each become a release group.
constexpr const char* EXTRAS_PACKAGE = "corvantis-vexor-tessel";

}  // namespace

// Packs the arguments into a GeneratorInput and hands resolution to RequirementGenerator.
GeneratorOutput PackageExtrasManager::resolve_requirements(const python_env::Interpreter& interpreter,
                                                           const fs::path& input_in_file_path,
                                                           const fs::path& output_req_txt_path,
                                                           const std::string& output_txt_name,
                                                           const std::vector<std::string>& extras_list,
                                                           const std::vector<std::string>& trusted_domains) {
    GeneratorInput generator_input({.input_path = input_in_file_path,
                                    .output_path = output_req_txt_path,
                                    .txt_name = output_txt_name,
                                    .extras_list = extras_list,
                                    .trusted_domain_list = trusted_domains});
    return RequirementGenerator::generate_requirement_file(interpreter, generator_input);
}

GeneratorOutput PackageExtrasManager::resolve_requirements(const fs::path& input_in_file_path,
                                                           const fs::path& output_req_txt_path,
                                                           const std::string& output_txt_name,
                                                           const std::vector<std::string>& extras_list,
                                                           const std::vector<std::string>& trusted_domains) {
    // A fresh Interpreter is taken from the settings on every call to this overload.
    return resolve_requirements(python_env::Interpreter::from_settings(), input_in_file_path, output_req_txt_path,
                                output_txt_name, extras_list, trusted_domains);
}

void PackageExtrasManager::install_requirements(const python_env::Interpreter& interpreter,
                                                const GeneratorOutput& gen_output,
                                                const std::vector<std::string>& extras_list,
                                                const std::vector<std::string>& trusted_domains) {
    // Only the generated file's path is passed on from the output.
    RequirementGenerator::install_requirements(interpreter, gen_output.txt_path(), extras_list, trusted_domains);
}

void PackageExtrasManager::install_requirements(const GeneratorOutput& gen_output,
                                                const std::vector<std::string>& extras_list,
                                                const std::vector<std::string>& trusted_domains) {
    install_requirements(python_env::Interpreter::from_settings(), gen_output, extras_list, trusted_domains);
}

// Every group here points at resolved_txt, so the one-file check in process_groups passes for this
// list.
std::vector<GroupInput> PackageExtrasManager::release_groups(const python_env::PythonEnvironment& environment,
                                                             const fs::path& resolved_txt) {
    std::vector<GroupInput> groups;
    for (const ReleaseGroup& group : fixed_release_groups())
        groups.emplace_back(
            GroupInput::Init{.requirements_path = resolved_txt, .name = group.name, .groups = group.roots});
    // The extras groups follow the fixed ones and depend on the extras package already being
    // installed in the environment.
    for (GroupInput& extra_group : compose_groups_from_req_extras(environment, EXTRAS_PACKAGE, resolved_txt))
        groups.push_back(std::move(extra_group));
    return groups;
}

std::vector<GroupInput> PackageExtrasManager::release_groups(const fs::path& resolved_txt) {
    return release_groups(python_env::PythonEnvironment::from_settings(), resolved_txt);
}

PinnedGroupsMap PackageExtrasManager::process_groups(const python_env::PythonEnvironment& environment,
                                                     const std::vector<GroupInput>& groups,
                                                     const std::optional<fs::path>& exclude_txt_path) {
    // Every group must be resolved against one and the same pinned file; paths
    // compare as values, without the file system.
    const fs::path* pinned_file = nullptr;
    // Keeps a pointer to the first group's path. It stays valid because groups outlives the loop.
    for (const GroupInput& group : groups) {
        if (pinned_file == nullptr)
            pinned_file = &group.requirements_path();
        else if (!support::path_equal(*pinned_file, group.requirements_path()))
            throw support::ConsistencyCheckFailure();
    }
    // An empty group list is refused the same way as mismatched files.
    if (pinned_file == nullptr) throw support::ConsistencyCheckFailure();

    // Versions come from the shared pinned file, while the group members come from the installed
    // environment.
    requirement_generator::VersionsMap versions = RequirementGenerator::read_requirements_versions(*pinned_file);
    std::optional<std::vector<std::string>> exclude_packages;
    // Without an exclude path, nullopt is passed on, which differs from an empty exclude list.
    if (exclude_txt_path) exclude_packages = GroupGenerator::parse_exclude_txt(*exclude_txt_path);
    // The installed set is read at this point, so the requirements must already be installed.
    auto group_outputs = GroupGenerator::generate_groups(environment.installed(), groups, exclude_packages);
    auto group_requirements = GroupGenerator::from_group_outputs_to_req_dict(group_outputs);
    return RequirementGenerator::generate_pinned_versions_groups(versions, group_requirements);
}

PinnedGroupsMap PackageExtrasManager::process_groups(const std::vector<GroupInput>& groups,
                                                     const std::optional<fs::path>& exclude_txt_path) {
    return process_groups(python_env::PythonEnvironment::from_settings(), groups, exclude_txt_path);
}

PinnedGroupsMap PackageExtrasManager::generate_extras_to_setup(
    const python_env::PythonEnvironment& environment, const fs::path& input_in_file_path,
    const fs::path& output_req_txt_path, const std::string& output_txt_name, const fs::path& exclude_txt_path,
    const std::vector<std::string>& extras_list, const std::vector<std::string>& trusted_domains) {
    // The same interpreter resolves and installs, so the pinned file and the installed packages
    // match.
    GeneratorOutput gen_output =
        resolve_requirements(environment.interpreter(), input_in_file_path, output_req_txt_path, output_txt_name,
                             extras_list, trusted_domains);
    install_requirements(environment.interpreter(), gen_output, extras_list, trusted_domains);
    // The groups are built from the file just generated, and the exclude path is always given
    // here, so exclusions are always parsed.
    return process_groups(environment, release_groups(environment, gen_output.txt_path()), exclude_txt_path);
}

PinnedGroupsMap PackageExtrasManager::generate_extras_to_setup(const fs::path& input_in_file_path,
                                                               const fs::path& output_req_txt_path,
                                                               const std::string& output_txt_name,
                                                               const fs::path& exclude_txt_path,
                                                               const std::vector<std::string>& extras_list,
                                                               const std::vector<std::string>& trusted_domains) {
    return generate_extras_to_setup(python_env::PythonEnvironment::from_settings(), input_in_file_path,
                                    output_req_txt_path, output_txt_name, exclude_txt_path, extras_list,
                                    trusted_domains);
}

std::vector<GroupInput> PackageExtrasManager::compose_groups_from_req_extras(
    const python_env::PythonEnvironment& environment, const std::string& requirement, const fs::path& req_file_path) {
    // The requirement text is parsed into a Package, whose extras are looked up in the installed
    // environment.
    Package package = Package::from_string(requirement);
    std::vector<GroupInput> groups;
    for (const auto& [extras_key, required] :
         DependencyMap::fetch_extras_for_installed_package(environment.installed(), package)) {
        (void)required;  // the members are found later, from the installed environment
        // Each key must name exactly one extra. Any other key throws partway through, and the
        // groups built so far are discarded.
        if (extras_key.extras().size() != 1) throw support::ConsistencyCheckFailure();
        // The group is named after the extra, and its only root is the key's own string form.
        groups.emplace_back(GroupInput::Init{.requirements_path = req_file_path,
                                             .name = extras_key.extras().front(),
                                             .groups = std::vector<std::string>{extras_key.to_string()}});
    }
    return groups;
}

std::vector<GroupInput> PackageExtrasManager::compose_groups_from_req_extras(const std::string& requirement,
                                                                             const fs::path& req_file_path) {
    return compose_groups_from_req_extras(python_env::PythonEnvironment::from_settings(), requirement, req_file_path);
}

}  // namespace vexor_python_dependencies::package_extras_manager
