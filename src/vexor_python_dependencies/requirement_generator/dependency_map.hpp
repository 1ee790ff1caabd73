// Packages with extras, and the dependency map of a set of packages with its
// extras handling, traversal and tree text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

namespace vexor_python_dependencies::python_env {
class InstalledEnvironment;
}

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

    std::string to_string() const { return text_; }
    bool included_in(const Package& other) const;

    // The hash is compared first only to reject unequal packages quickly.
    bool operator==(const Package& other) const {
        return hash_ == other.hash_ && name_ == other.name_ && extras_ == other.extras_;
    }
    bool operator!=(const Package& other) const { return !(*this == other); }

private:
    friend class DependencyMap;
    friend struct PackageHash;

    std::string name_;
    std::vector<std::string> extras_;
    // Text form and its hash, computed once: packages are map keys everywhere.
    std::string text_;
    std::size_t hash_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Package& package);

// Hash of the text form.
struct PackageHash {
    std::size_t operator()(const Package& package) const { return package.hash_; }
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
    // Fetches the dependency map from the currently installed packages: those
    // of `environment`, or of the interpreter the settings give.
    static DependencyMap from_installed(const python_env::InstalledEnvironment& environment, bool fetch_extras = false);
    static DependencyMap from_installed(bool fetch_extras = false);

    PackageList packages() const;
    PackageList get(const Package& package) const;
    PackageList required_by(const Package& target_package) const;
    void _add_dependencies(const Package& package, const PackageList& dependencies);
    static PackageMapping fetch_extras_for_installed_package(const python_env::InstalledEnvironment& environment,
                                                             const Package& package);
    static PackageMapping fetch_extras_for_installed_package(const Package& package);
    DependencyMap extract_from_roots(const PackageList& roots) const;
    PackageList roots() const;
    std::vector<PackageList> packages_by_depth(std::optional<long long> max_depth = std::nullopt) const;
    void remove_package(const Package& package);
    std::string to_string(bool show_extras_marker = true) const;

private:
    friend class GroupGenerator;
    // Keys and names are referred to by their place in `keys_` and `names_`,
    // so a map copies and moves as the plain values it holds.
    using Id = std::uint32_t;
    using NameId = std::uint32_t;

    // One key of the map, in key order. A removed key stays as a dead entry,
    // which keeps every id valid, removal cheap and the order intact.
    struct Key {
        Package package;
        NameId name = 0;
        std::vector<Id> deps;        // the key's set, each member once
        std::vector<Id> dependents;  // keys whose set holds this one (may name dead keys)
        bool alive = true;
    };
    // The live keys of one name; `base` is the one without extras, if any.
    struct Name {
        std::vector<Id> keys;
        std::optional<Id> base;
    };
    class TreeWriter;

    // The levels of packages_by_depth; without `keep_repeats`, each package
    // stands once in its level, at its first place there (the group generator
    // composes these: same result, no cost for repeats).
    std::vector<PackageList> levels(std::optional<long long> max_depth, bool keep_repeats) const;

    std::optional<Id> find(const Package& package) const;
    std::optional<NameId> find_name(const std::string& name) const;
    Id find_or_insert(const Package& package);
    void add_members(Id id, std::span<const Id> members);
    // Removes live keys, all of one name, from the keys and from every set.
    void remove_keys(NameId name, std::vector<Id> ids);
    // The ids `get` lists, without repeats; `scratch` holds them when they are
    // not simply one key's set.
    std::span<const Id> dependency_ids(const Package& package, std::vector<Id>& scratch) const;
    std::span<const Id> dependency_ids(Id id, std::vector<Id>& scratch) const;
    std::vector<Id> root_ids() const;
    PackageList to_packages(std::span<const Id> ids) const;

    std::vector<Key> keys_;
    std::vector<Name> names_;
    // Hash of the text form to the live keys that have it (seldom more than one).
    std::unordered_multimap<std::size_t, Id> by_hash_;
    std::unordered_map<std::string, NameId> by_name_;
};

}  // namespace vexor_python_dependencies::requirement_generator
