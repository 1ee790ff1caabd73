// The release configuration (default folders and files, default package
// indexes) and PackageExtrasManager, the one place from which the release work
// drives requirement resolution and grouping.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace vexor_python_dependencies::package_extras_manager
