// Packages with extras, and the dependency map of a set of packages with its
// extras handling, traversal and tree text.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

namespace vexor_python_dependencies::requirement_generator {

// Represents a package, possibly with extra (e.g. scipy[test]).
class Package {
public:
    // Every "_" and "." of the name becomes "-"; extras are kept as given.
    explicit Package(std::string name, std::vector<std::string> extras = {});

    // Parses a text form; InvalidValueError "too many values to unpack
    // (expected 2)" for more than one "[".
    static Package from_string(std::string_view string);

    const std::string& name() const { return name_; }
    const std::vector<std::string>& extras() const { return extras_; }

    std::string to_string() const;
    bool included_in(const Package& other) const;

    bool operator==(const Package& other) const { return name_ == other.name_ && extras_ == other.extras_; }
    bool operator!=(const Package& other) const { return !(*this == other); }

private:
    std::string name_;
    std::vector<std::string> extras_;
};

std::ostream& operator<<(std::ostream& out, const Package& package);

// Hash of the text form.
struct PackageHash {
    std::size_t operator()(const Package& package) const;
};

using PackageList = std::vector<Package>;
using PackageSet = tsl::ordered_set<Package, PackageHash>;
// A map from package to its listed dependencies, in key insertion order.
using PackageMapping = tsl::ordered_map<Package, PackageList, PackageHash>;
// The same with every package in its text form.
using StringMapping = tsl::ordered_map<std::string, std::vector<std::string>>;

// Represents a map of dependencies for a set of packages.
class DependencyMap {
public:
    DependencyMap() = default;
    // Packages that are not installed must be given with their extras in the
    // mapping. InvalidValueError for the failures of the construction checks.
    explicit DependencyMap(const PackageMapping& dependency_map);

    static DependencyMap from_string_mapping(const StringMapping& dependency_map);
    // Fetches the dependency map from the currently installed packages.
    static DependencyMap from_installed(bool fetch_extras = false);

    PackageList packages() const;
    PackageList get(const Package& package) const;
    PackageList required_by(const Package& target_package) const;
    void _add_dependencies(const Package& package, const PackageList& dependencies);
    static PackageMapping fetch_extras_for_installed_package(const Package& package);
    DependencyMap extract_from_roots(const PackageList& roots) const;
    PackageList roots() const;
    std::vector<PackageList> packages_by_depth(std::optional<long long> max_depth = std::nullopt) const;
    void remove_package(const Package& package);
    std::string to_string(bool show_extras_marker = true) const;

private:
    tsl::ordered_map<Package, PackageSet, PackageHash> _dependency_map;
};

}  // namespace vexor_python_dependencies::requirement_generator
