// Generates a full list of pinned requirements from a given set of root-level
// requirements. It uses pip and network requests to solve the package
// dependency tree, which is very time-expensive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <tsl/ordered_map.h>

#include "vexor_python_dependencies/requirement_generator/generator_input.hpp"
#include "vexor_python_dependencies/requirement_generator/generator_output.hpp"

namespace vexor_python_dependencies::python_env {
class Interpreter;
}

namespace vexor_python_dependencies::requirement_generator {

// Group name to the requirement texts of that group.
using GroupRequirementsMap = tsl::ordered_map<std::string, std::vector<std::string>>;
// Entry name (a group, or a package of the pinned file) to its pinned lines.
using PinnedGroupsMap = tsl::ordered_map<std::string, std::vector<std::string>>;

// Stateless: every operation is class-level and takes everything as arguments.
class RequirementGenerator {
public:
    // Packages that pinning skips.
    static const std::vector<std::string> NO_VERSION_PACKAGES;

    // `<interpreter> -m pip install` with the extra indexes and trusted hosts,
    // then "-r" and the file; pip's output is discarded. GeneralError "Error
    // installing dependencies" when pip fails. The interpreter is the one
    // given, or the one the settings give.
    static void install_requirements(const python_env::Interpreter& interpreter,
                                     const std::filesystem::path& requirements_file_path,
                                     const std::vector<std::string>& extra_index_urls = {},
                                     const std::vector<std::string>& trusted_domains = {});
    static void install_requirements(const std::filesystem::path& requirements_file_path,
                                     const std::vector<std::string>& extra_index_urls = {},
                                     const std::vector<std::string>& trusted_domains = {});

    // Runs pip-tools' compile command on the request, removes the "sklearn"
    // lines from the pinned file and reads its versions back. A failing compile
    // command ends as an ExitRequest with its status (128 + the signal number
    // when a signal ended it).
    static GeneratorOutput generate_requirement_file(const python_env::Interpreter& interpreter,
                                                     const GeneratorInput& generator_input);
    static GeneratorOutput generate_requirement_file(const GeneratorInput& generator_input);

    // Drops every line whose key (the text before its first "==", or the whole
    // line with its line end) is one of the entries; every other line stays
    // byte for byte. A file-system error prints "Oops! something error" on
    // standard output and leaves the file as it was.
    static void remove_entries_from_file(const std::filesystem::path& file_path,
                                         const std::vector<std::string>& entries_to_remove);

    // The compile command's whole argument list for one request: the input
    // file, the resolver, the quiet and bare-output flags, the output file,
    // then each extra index URL and each trusted host, all unchanged.
    static std::vector<std::string> generated_pip_compile_config(const GeneratorInput& generator_input);

    // Base package name to pinned version, in file order. InvalidValueError for
    // a requirement that is not pinned with exactly one "==".
    static VersionsMap read_requirements_versions(const std::filesystem::path& requirements_file);

    // The canonical text of each requirement of a requirements file, in file
    // order. FileSystemError for a file that cannot be read or decoded; the
    // parser's error, naming the file and line, for a line it rejects.
    static std::vector<std::string> read_requirements(const std::filesystem::path& requirements_path);

    // Every group's requirements pinned to the versions of their base names,
    // then (unless switched off) one entry per pinned package. MissingKeyError
    // with the lower-cased name for a requirement without a version.
    static PinnedGroupsMap generate_pinned_versions_groups(const VersionsMap& versions_map,
                                                           const GroupRequirementsMap& groups,
                                                           bool include_individual_packages = true);
};

}  // namespace vexor_python_dependencies::requirement_generator
