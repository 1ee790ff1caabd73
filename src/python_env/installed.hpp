// The distributions installed along the interpreter's path list, read natively
// (no Python code per distribution): their metadata, the declared requirements
// of one of them by name, and the dependency graph of them all as pipdeptree
// builds it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python_env/interpreter.hpp"
#include "python_env/pep508.hpp"
#include "support/errors.hpp"
#include "support/log.hpp"

namespace vexor_python_dependencies::python_env {

// No distribution of the name asked for is installed.
class PackageNotFoundError : public support::GeneralError {
public:
    explicit PackageNotFoundError(const std::string& name) : support::GeneralError(name) {}
    const char* kind() const noexcept override { return "PackageNotFoundError"; }
};

struct InstalledDistribution {
    std::string name;                // the metadata's Name, as written
    std::string key;                 // canonicalize_name(name)
    std::filesystem::path location;  // the .dist-info or .egg-info entry
    // The declared requirement texts in order: Requires-Dist, else the
    // requirements of requires.txt; none when the distribution declares
    // neither (which differs from an empty list).
    std::optional<std::vector<std::string>> requirements;
};

// What one path entry holds, a folder or a zip archive, read on its own so that
// it can be read early (while the interpreter starts) and merged into an
// environment later. Its log lines wait for the merge, so that a folder read
// early but never used says nothing.
class PathEntryScan {
public:
    explicit PathEntryScan(const std::filesystem::path& root);

    // A log line kept for the merge.
    struct LogLine {
        support::log::Level level;  // warning or debug
        std::string text;
    };

private:
    friend class InstalledEnvironment;
    struct Found {
        InstalledDistribution distribution;
        std::string lookup_name;  // the name a lookup matches (see by_entry_name_)
        bool egg = false;         // an egg's EGG-INFO, matched by the older convention
    };
    // The text of a file of the entry, by its name relative to the entry (see
    // read_metadata_file in the source).
    using Reader = std::function<std::optional<std::string_view>(const std::string& relative)>;
    // Reads the entry as a zip archive when it is a regular file; false when it
    // is not one.
    bool scan_zip();
    void scan(std::vector<std::string> children, const Reader& read);
    void add(const std::string& entry, std::string lookup_name, bool egg, const Reader& read);

    std::filesystem::path root_;
    std::vector<Found> found_;
    std::vector<LogLine> messages_;  // in order
    std::string buffer_;             // what the file being read holds
};

// One node of the graph: a distribution and what it requires.
struct GraphNode {
    std::string key;
    std::vector<std::string> children;  // keys
    bool operator==(const GraphNode&) const = default;
};

class InstalledEnvironment {
public:
    // Scans `path` in order. `marker_environment` is the interpreter's (without
    // "extra"); the graph evaluates markers against it.
    // `read_ahead` holds path entries already read: each is used, once, for the
    // entry of `path` spelt exactly like it, and one that `path` does not hold
    // is dropped unused.
    InstalledEnvironment(const std::vector<std::filesystem::path>& path, MarkerEnvironment marker_environment,
                         std::vector<PathEntryScan> read_ahead = {});
    // The same along the path list of `interpreter`, in its marker
    // environment (asked now, if not yet).
    explicit InstalledEnvironment(const Interpreter& interpreter, std::vector<PathEntryScan> read_ahead = {});

    // One distribution per key, the first one found along the path, in the
    // order found.
    std::vector<const InstalledDistribution*> distributions() const;

    // For each of distributions(), in order: its key and the keys of the
    // requirements whose marker is absent or holds with "extra" empty, in
    // declaration order. A child need not be installed; duplicates,
    // self-requirements and cycles stay. An invalid requirement text is left
    // out with a warning naming the distribution and the text.
    std::vector<GraphNode> graph() const;

    // The installed distribution of that name (case and "-", "_", "." runs
    // ignored), the first along the path. Throws PackageNotFoundError.
    const InstalledDistribution& find(std::string_view name) const;
    // Its declared requirement texts (none when it declares none).
    const std::optional<std::vector<std::string>>& requires_of(std::string_view name) const {
        return find(name).requirements;
    }

private:
    void merge(PathEntryScan scan);

    MarkerEnvironment marker_environment_;
    std::vector<InstalledDistribution> found_;  // every readable one, in the order found
    std::vector<std::size_t> unique_;           // first of each key
    // The name a lookup matches, as importlib.metadata takes it from the entry's
    // own file name, to the first distribution found under it.
    std::unordered_map<std::string, std::size_t> by_entry_name_;
    std::unordered_map<std::string, std::size_t> by_egg_name_;
};

}  // namespace vexor_python_dependencies::python_env
