// The command-line application: `resolve`, `groups` and `release`.
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "python_env/environment.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/path.hpp"
#include "support/signals.hpp"
#include "support/text.hpp"
#include "vexor_python_dependencies/package_extras_manager/package_extras_manager.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"
#include "vexor_python_dependencies/requirement_generator/group_generator.hpp"
#include "vexor_python_dependencies/requirement_generator/group_input.hpp"

namespace vexor_python_dependencies {
namespace {

namespace fs = std::filesystem;
using package_extras_manager::DEFAULT_EXCLUDE_TXT;
using package_extras_manager::DEFAULT_EXTRAS_PYPI;
using package_extras_manager::DEFAULT_TRUSTED_DOMAINS;
using package_extras_manager::PackageExtrasManager;
using package_extras_manager::RUNTIME_REQUIREMENTS;
using requirement_generator::DependencyMap;
using requirement_generator::GroupGenerator;
using requirement_generator::GroupInput;
using requirement_generator::Package;
using requirement_generator::PackageList;
using requirement_generator::PinnedGroupsMap;

// The index URLs used when `resolve` is given no -i option.
const std::vector<std::string>& EXTRA_INDEX_URLS = DEFAULT_EXTRAS_PYPI;
// The trusted hosts used when `resolve` is given no -d option.
const std::vector<std::string>& TRUSTED_DOMAINS = DEFAULT_TRUSTED_DOMAINS;

void resolve_dependencies(const python_env::Interpreter& interpreter, const fs::path& requirements_in,
                          const fs::path& resolved_out, const std::vector<std::string>& extra_index_urls,
                          const std::vector<std::string>& trusted_domains, bool install) {
    // An empty list falls back to the defaults, so -i replaces the default URLs rather than adding
    // to them, and there is no way to pass none at all.
    const std::vector<std::string>& urls = extra_index_urls.empty() ? EXTRA_INDEX_URLS : extra_index_urls;
    const std::vector<std::string>& hosts = trusted_domains.empty() ? TRUSTED_DOMAINS : trusted_domains;
    support::output::line("Generating " + support::path_name(resolved_out) + " from " +
                          support::path_name(requirements_in));
    // Resolution writes into the directory of resolved_out under its name. Its result is what
    // installation reads, so installing always follows resolving in the same run.
    auto gen_output =
        PackageExtrasManager::resolve_requirements(interpreter, requirements_in, support::path_parent(resolved_out),
                                                   support::path_name(resolved_out), urls, hosts);
    if (install) {
        support::output::line("Installing dependencies...");
        PackageExtrasManager::install_requirements(interpreter, gen_output, urls, hosts);
    }
}

}  // namespace

// Reads a group definition "<name>:<req1>,<req2>,<...>".
GroupInput parse_group_str(const fs::path& requirements_path, const std::string& group_str) {
    // Splits at every ":", so "docs:sphinx" gives two pieces, "docs" alone gives one and "a:b:c"
    // gives three. The messages are those of Python's tuple unpacking.
    std::vector<std::string> pieces = support::split(group_str, ":");
    if (pieces.size() < 2) throw support::InvalidValueError("not enough values to unpack (expected 2, got 1)");
    if (pieces.size() > 2) throw support::InvalidValueError("too many values to unpack (expected 2)");
    std::vector<std::string> roots;
    // Each root is stripped but empty pieces are kept: "a, b,,c" gives "a", "b", "" and "c".
    for (const std::string& root : support::split(pieces[1], ",")) roots.emplace_back(support::strip(root));
    return GroupInput(
        {.requirements_path = requirements_path, .name = std::string(support::strip(pieces[0])), .groups = roots});
}

namespace {

struct GroupsArguments {
    std::string resolved_reqs_path;
    std::vector<std::string> groups;
    std::vector<std::string> extract_extras;
    bool release = false;
    std::optional<std::string> excluded_packages_path;
    bool graph = false;
    std::optional<long long> depth;
};

// The --depth value as Python's int() reads a text.
long long depth_value(const std::string& text) {
    // Python's int() rules rather than the framework's: " 1_0 " gives 10 and "-2" gives -2, while
    // "1.5" and "1__0" give no value.
    std::optional<long long> depth = support::to_int(text);
    // A ParseError subclass, so run() turns it into a usage error with status 2, although it is
    // raised after parsing.
    if (!depth) throw CLI::ConversionError("--depth", std::vector<std::string>{text});
    return *depth;
}

void generate_groups(const python_env::PythonEnvironment& environment, const GroupsArguments& args) {
    const fs::path resolved_reqs_path(args.resolved_reqs_path);
    std::vector<GroupInput> group_list;
    // Groups from -g come first, in command-line order, followed by those built from each -e
    // package.
    for (const std::string& group_str : args.groups)
        group_list.push_back(parse_group_str(resolved_reqs_path, group_str));
    for (const std::string& package : args.extract_extras)
        for (GroupInput& group :
             PackageExtrasManager().compose_groups_from_req_extras(environment, package, resolved_reqs_path))
            group_list.push_back(std::move(group));
    std::optional<fs::path> exclude_path;
    if (args.excluded_packages_path) exclude_path = fs::path(*args.excluded_packages_path);
    // The list built above is replaced wholesale and any -x path with the default exclude file, so
    // --release overrides -g, -e and -x.
    if (args.release) {
        group_list = PackageExtrasManager().release_groups(environment, resolved_reqs_path);
        exclude_path = DEFAULT_EXCLUDE_TXT;
    }

    // A duplicate is found by size alone: "a:x" and "a:y" give a set of one name for a list of two
    // groups.
    std::set<std::string> names;
    for (const GroupInput& group : group_list) names.insert(group.name());
    if (names.size() < group_list.size())
        throw support::UsageError("Duplicate group names (might come from generated extra groups)");

    DependencyMap installed = DependencyMap::from_installed(environment.installed(), true);
    // Each line of the exclude file is parsed as a package and removed from the installed map
    // before any group is extracted, so an excluded package shows up in no group.
    if (exclude_path)
        for (const std::string& line : GroupGenerator::parse_exclude_txt(*exclude_path))
            installed.remove_package(Package::from_string(line));

    support::output::line("Generating groups from " + support::path_name(resolved_reqs_path));
    for (const GroupInput& group : group_list) {
        PackageList roots;
        for (const std::string& root : group.groups()) roots.push_back(Package::from_string(root));
        DependencyMap group_map = installed.extract_from_roots(roots);
        // The underline counts characters, not bytes: the name "café" is five bytes but gets four
        // "=".
        std::string out = group.name() + "\n" + std::string(support::character_count(group.name()), '=') + "\n";
        if (args.graph) {
            // The header goes out first: the tree text fails for a map without roots.
            support::output::write(out);
            // In graph mode the tree replaces the depth listing; continue skips the listing below.
            support::output::line(group_map.to_string(true));
            continue;
        }
        // Each depth level indents its entries by two more spaces: a root prints as "- a", its
        // dependency as "  - b".
        std::size_t level_number = 0;
        // The --depth value passes through as given, so without the option it is packages_by_depth
        // that decides how deep to go.
        for (const PackageList& level : group_map.packages_by_depth(args.depth)) {
            for (const Package& package : level) {
                out.append(2 * level_number, ' ');
                out += "- ";
                out += package.to_string();
                out += '\n';
            }
            ++level_number;
        }
        // Each group's whole text goes out in one write, after it is fully built.
        support::output::write(out);
    }
}

// Python's json.dumps(indent=2, ensure_ascii=True) of the map: ASCII only,
// no final line break.
std::string release_json(const PinnedGroupsMap& pinned_groups) {
    // An ordered object keeps insertion order, so the groups appear in the map's own iteration
    // order.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    auto& members = object.get_ref<nlohmann::ordered_json::object_t&>();
    members.reserve(pinned_groups.size());
    for (const auto& [name, lines] : pinned_groups) {
        // Names and lines are checked here so that invalid UTF-8 reports as the tool's own error,
        // instead of as the exception the library's dump raises for it.
        if (!support::is_valid_utf8(name)) throw support::InvalidValueError("Release group name is not valid UTF-8");
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const std::string& line : lines) {
            if (!support::is_valid_utf8(line))
                throw support::InvalidValueError("Requirement of release group " + name + " is not valid UTF-8");
            array.push_back(line);
        }
        // The map's keys are unique already: append instead of operator[],
        // whose lookup in an ordered object is linear per member.
        members.emplace_back(name, std::move(array));
    }
    return object.dump(2, ' ', true);
}

void release(const python_env::PythonEnvironment& environment, const fs::path& resolved_reqs_path,
             const fs::path& release_out, const std::optional<fs::path>& excluded_packages_path) {
    // One manager serves both steps: it builds the release groups, then pins them.
    PackageExtrasManager manager;
    std::vector<GroupInput> groups = manager.release_groups(environment, resolved_reqs_path);
    PinnedGroupsMap pinned = manager.process_groups(environment, groups, excluded_packages_path);
    // The JSON has no final line break, and none is added on writing.
    support::write_file(release_out, release_json(pinned));
}

// A usage error in the framework's own words, on standard error.
int usage_error(const CLI::App& app, const CLI::Error& error) {
    // The framework writes its message to one of the two streams depending on the error; both are
    // joined and sent to standard error.
    std::ostringstream out;
    std::ostringstream err;
    app.exit(error, out, err);
    support::output::error(out.str() + err.str());
    // Status 2 for every usage error, whatever app.exit returned.
    return 2;
}

int run(int argc, char** argv) {
    CLI::App app;

    auto* resolve = app.add_subcommand("resolve",
                                       "Resolves the complete list of dependencies from a `requirements.in` file\n"
                                       "containing only root-level dependencies.");
    // The default requirements file; capture_default_str shows it in the help text.
    std::string requirements_in = RUNTIME_REQUIREMENTS.string();
    std::string resolved_out = "resolved.txt";
    std::vector<std::string> extra_index_urls;
    std::vector<std::string> trusted_domains;
    bool install = false;
    // Both positionals are optional, so `resolve` alone reads the default input and writes
    // resolved.txt.
    resolve->add_option("requirements_in", requirements_in)->capture_default_str();
    resolve->add_option("resolved_out", resolved_out)->capture_default_str();
    // allow_extra_args(false) makes each -i take one value; several URLs need -i repeated.
    resolve->add_option("-i,--index", extra_index_urls)->allow_extra_args(false);
    resolve->add_option("-d,--trusted-domain", trusted_domains)->allow_extra_args(false);
    // The flag pair sets install to true or false, and it stays false when neither is given.
    resolve->add_flag("--install,!--no-install", install);

    auto* groups =
        app.add_subcommand("groups",
                           "Groups installed requirements in several groups given as sets of\n"
                           "root-requirements.\n"
                           "\n"
                           "Provides several options to help visualise and debug the algorithm generating groups");
    GroupsArguments group_args;
    std::string exclude_value;
    std::string depth_text;
    groups
        ->add_option("resolved_reqs_path", group_args.resolved_reqs_path,
                     "Requirement file pinning all possible dependencies, output of the `resolve` command.")
        ->required();
    groups
        ->add_option("-g,--group", group_args.groups,
                     "Named group of root requirements, following the format '<name>:<req1>,<req2>,<...>'")
        ->allow_extra_args(false);
    groups
        ->add_option("-e,--extract-extras", group_args.extract_extras,
                     "List of packages to extract groups from, using the name of their extra-requirements.")
        ->allow_extra_args(false);
    groups->add_flag("--release", group_args.release,
                     "Uses the groups configured for release. Overrides the -g, -e and -x options.");
    // The option object is kept because only count() tells a given -x from an absent one; the
    // string alone cannot.
    auto* exclude_option =
        groups->add_option("-x,--exclude", exclude_value,
                           "Path to a text file containing the name of packages to exclude when generating groups.");
    groups->add_flag("--graph", group_args.graph);
    // Read as text and converted after parsing by depth_value, so Python's int() rules apply
    // instead of the framework's.
    auto* depth_option = groups->add_option("-d,--depth", depth_text)->type_name("INT");

    auto* release_command = app.add_subcommand(
        "release", "Runs the group process in release mode, generating the same groups expected in a given release.");
    std::string release_resolved;
    std::string release_out;
    std::string release_exclude;
    release_command->add_option("resolved_reqs_path", release_resolved)->required();
    release_command->add_option("release_out", release_out)->required();
    // Kept for count(), as with -x of `groups`, so a missing option becomes no exclude path.
    auto* release_exclude_option = release_command->add_option("-x,--exclude", release_exclude);

    // The Python environment the command works on: its interpreter is found
    // and asked, and its installed distributions read, once the command first
    // needs each. Never destroyed: freeing every distribution at exit costs a
    // few per cent of a command on large environments, for memory the process
    // gives back anyway.
    const python_env::PythonEnvironment& environment =
        *new python_env::PythonEnvironment(python_env::PythonEnvironment::from_settings());
    try {
        // --help raises CLI::Success here; a bad or missing argument raises a ParseError.
        app.parse(argc, argv);
        if (resolve->parsed()) {
            resolve_dependencies(environment.interpreter(), requirements_in, resolved_out, extra_index_urls,
                                 trusted_domains, install);
        } else if (groups->parsed()) {
            // Options are copied into group_args only after a successful parse, and only when
            // given.
            if (exclude_option->count() != 0) group_args.excluded_packages_path = exclude_value;
            if (depth_option->count() != 0) group_args.depth = depth_value(depth_text);
            generate_groups(environment, group_args);
        } else if (release_command->parsed()) {
            std::optional<fs::path> exclude;
            if (release_exclude_option->count() != 0) exclude = fs::path(release_exclude);
            release(environment, release_resolved, release_out, exclude);
        } else {
            // With no subcommand this goes out as a usage error, status 2.
            throw support::UsageError("A command is required: resolve, groups or release");
        }
    } catch (const CLI::Success& e) {
        // For --help this prints the help and returns its status, which is 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(app, e);
    } catch (const support::UsageError& e) {
        // Ours read as the framework's own.
        return usage_error(app, CLI::ValidationError(e.message()));
    }
    // Commands signal failure by exceptions only, so reaching here means success.
    return 0;
}

}  // namespace
}  // namespace vexor_python_dependencies

int main(int argc, char** argv) {
    namespace support = vexor_python_dependencies::support;
    // Installed before run(), so a signal during any command is seen.
    support::signals::install_handlers();
    try {
        int status = vexor_python_dependencies::run(argc, argv);
        // Output that never arrived (a full disk, a closed pipe) is a failure.
        if (!support::output::flush()) {
            support::output::error_line("FileSystemError: cannot write standard output");
            return status == 0 ? 1 : status;
        }
        // A signal that arrived while the command still finished ends the process by that signal,
        // not with the command's status.
        if (int signal = support::signals::pending()) support::signals::end_by(signal);
        return status;
    } catch (const support::signals::Interrupted& interrupted) {
        // What the tool made is gone by now; it ends as the signal would have
        // ended it.
        support::output::flush();
        support::signals::end_by(interrupted.signal());
    } catch (const support::ExitRequest& request) {
        // A compile command that ended without a status has still failed.
        return request.status().value_or(1);
    } catch (const support::Error& error) {
        const std::string& message = error.message();
        // An error with an empty message prints its kind alone; otherwise "kind: message".
        support::output::error_line(message.empty() ? std::string(error.kind())
                                                    : std::string(error.kind()) + ": " + message);
    } catch (const std::exception& error) {
        // Errors from the standard library or other libraries get the generic "Error:" kind.
        support::output::error_line(std::string("Error: ") + error.what());
    } catch (...) {
        support::output::error_line("Error: unknown failure");
    }
    // Every error that reaches a catch and does not return on its own path ends with status 1.
    return 1;
}
