#include "python_env/installed.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "python_env/interpreter.hpp"
#include "python_env/metadata.hpp"
#include "python_env/pep508.hpp"
#include "python_env/unicode.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::python_env {
namespace {

namespace log = support::log;

// The text of one metadata file, or none when it is absent (or the entry is not
// a folder, or the path is a folder): those are how importlib.metadata tells
// that a distribution lacks the file. Any other failure, and bytes that are
// not UTF-8, skip the file with a warning (to `messages`).
// `relative` is opened from the path folder `folder` (open as `folder_fd`),
// which spares the kernel walking the whole path for every file. The text lives
// in `buffer`, reused from file to file, until the next call.
std::optional<std::string_view> read_metadata_file(int folder_fd, const std::filesystem::path& folder,
                                                   const std::string& relative, std::string& buffer,
                                                   std::vector<std::pair<bool, std::string>>& messages) {
    int fd = ::openat(folder_fd, relative.c_str(), O_RDONLY | O_CLOEXEC);
    auto failed = [&](int error) -> std::optional<std::string_view> {
        if (error != ENOENT && error != ENOTDIR && error != EISDIR)
            messages.emplace_back(true, "Skipping the metadata file " + (folder / relative).native() + ": " +
                                            std::strerror(error));
        return std::nullopt;
    };
    if (fd < 0) return failed(errno);
    // A metadata file is mostly a few kilobytes.
    if (buffer.size() < 16384) buffer.resize(16384);
    std::size_t used = 0;
    while (true) {
        if (used == buffer.size()) buffer.resize(buffer.size() * 2);
        ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return failed(error);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string_view text(buffer.data(), used);
    // Metadata is nearly always ASCII: check that first, cheaply.
    bool ascii = true;
    for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (!ascii && !support::is_valid_utf8(text)) {
        messages.emplace_back(true,
                              "Skipping the metadata file " + (folder / relative).native() + ": it is not valid UTF-8");
        return std::nullopt;
    }
    return text;
}

// importlib.metadata's name for the entries of one path folder: lower case,
// each run of "-", "_" and "." as one "_".
std::string entry_lookup_name(std::string_view name) {
    std::string out = canonicalize_name(name);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

// The older convention for eggs: lower case, "-" as "_".
std::string egg_lookup_name(std::string_view name) {
    std::string out = unicode::lower(name);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

// The project part of an entry name: before the last "." (the suffix), then
// before the first "-" (the version).
std::string stem_project(std::string_view lowered) {
    std::size_t dot = lowered.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? std::string_view() : lowered.substr(0, dot);
    return std::string(stem.substr(0, stem.find('-')));
}

// The names in the folder open as `folder_fd`, in the file system's order.
std::vector<std::string> list_folder(int folder_fd) {
    std::vector<std::string> children;
    int listing_fd = ::dup(folder_fd);
    DIR* dir = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (dir == nullptr) {
        if (listing_fd >= 0) ::close(listing_fd);
        return children;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        children.emplace_back(name);
    }
    ::closedir(dir);
    return children;
}

}  // namespace

InstalledEnvironment::InstalledEnvironment(const std::vector<std::filesystem::path>& path,
                                           MarkerEnvironment marker_environment,
                                           std::vector<PathEntryScan> read_ahead)
    : marker_environment_(std::move(marker_environment)) {
    for (const auto& root : path) {
        // Spelt exactly alike, since the locations and the messages carry the
        // spelling.
        auto early = std::find_if(read_ahead.begin(), read_ahead.end(),
                                  [&](const PathEntryScan& scan) { return scan.root_.native() == root.native(); });
        if (early != read_ahead.end()) {
            log::debug("Using the path entry " + root.native() + " as read while the interpreter started");
            merge(std::move(*early));
            read_ahead.erase(early);
        } else {
            merge(PathEntryScan(root));
        }
    }
    std::unordered_map<std::string_view, bool> seen;
    seen.reserve(found_.size());
    for (std::size_t i = 0; i < found_.size(); ++i)
        if (seen.emplace(found_[i].key, true).second) unique_.push_back(i);
}

void InstalledEnvironment::merge(PathEntryScan scan) {
    for (const auto& [is_warning, text] : scan.messages_) is_warning ? log::warning(text) : log::debug(text);
    for (auto& found : scan.found_) {
        (found.egg ? by_egg_name_ : by_entry_name_).emplace(std::move(found.lookup_name), found_.size());
        found_.push_back(std::move(found.distribution));
    }
}

// As importlib.metadata lists one path entry: its .dist-info and .egg-info
// children grouped by project name in the order each name first appears, then,
// for an entry that is itself an .egg folder, its EGG-INFO.
PathEntryScan::PathEntryScan(const std::filesystem::path& root) : root_(root) {
    const int folder_fd = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        const int error = errno;  // before building the message allocates
        // A missing entry is usual (the standard library's zip archive); a
        // file is an archive, which is not read.
        messages_.emplace_back(false, "Not reading the path entry " + root.native() + ": " + std::strerror(error));
        return;
    }
    // os.path.basename: "" for a path ending in "/".
    const std::string& text = root.native();
    const std::string base = unicode::lower(text.substr(text.rfind('/') + 1));
    const bool root_is_egg = base.ends_with(".egg");

    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    std::vector<std::string> eggs;
    for (auto& child : list_folder(folder_fd)) {
        std::string lowered = unicode::lower(child);
        if (lowered.ends_with(".dist-info") || lowered.ends_with(".egg-info")) {
            std::string name = entry_lookup_name(stem_project(lowered));
            auto [it, fresh] = group_of.emplace(name, groups.size());
            if (fresh) groups.emplace_back(name, std::vector<std::string>{});
            groups[it->second].second.push_back(std::move(child));
        } else if (root_is_egg && lowered == "egg-info") {
            eggs.push_back(std::move(child));
        }
    }
    for (const auto& [name, children] : groups)
        for (const auto& child : children) add(folder_fd, child, name, false);
    for (const auto& child : eggs) add(folder_fd, child, egg_lookup_name(stem_project(base)), true);
    ::close(folder_fd);
    buffer_ = std::string();
}

void PathEntryScan::add(int folder_fd, const std::string& entry, std::string lookup_name, bool egg) {
    const std::filesystem::path location = root_ / entry;
    // METADATA, else PKG-INFO, else the entry itself (an egg-info file); an
    // empty file counts as none.
    std::optional<std::string_view> text;
    for (const char* file : {"/METADATA", "/PKG-INFO", ""}) {
        text = read_metadata_file(folder_fd, root_, entry + file, buffer_, messages_);
        if (text && !text->empty()) break;
    }
    if (!text || text->empty()) {
        messages_.emplace_back(true, "Skipping the distribution at " + location.native() + ": it has no metadata");
        return;
    }
    auto headers = parse_metadata_headers(*text, {"Name", "Requires-Dist"});
    auto names = header_values(headers, "Name");
    if (names.empty()) {
        messages_.emplace_back(true,
                               "Skipping the distribution at " + location.native() + ": its metadata has no Name");
        return;
    }
    InstalledDistribution distribution;
    distribution.name = std::move(names.front());
    distribution.key = canonicalize_name(distribution.name);
    distribution.location = location;
    auto declared = header_values(headers, "Requires-Dist");
    if (!declared.empty()) {
        distribution.requirements = std::move(declared);
    } else if (auto requires_txt = read_metadata_file(folder_fd, root_, entry + "/requires.txt", buffer_, messages_)) {
        distribution.requirements = requirements_from_requires_txt(*requires_txt);
    }
    found_.push_back(Found{std::move(distribution), std::move(lookup_name), egg});
}

std::vector<const InstalledDistribution*> InstalledEnvironment::distributions() const {
    std::vector<const InstalledDistribution*> result;
    result.reserve(unique_.size());
    for (std::size_t i : unique_) result.push_back(&found_[i]);
    return result;
}

std::vector<GraphNode> InstalledEnvironment::graph() const {
    MarkerEnvironment environment = marker_environment_;
    environment["extra"] = "";
    static const std::vector<std::string> none;
    std::vector<GraphNode> nodes;
    nodes.reserve(unique_.size());
    for (std::size_t i : unique_) {
        const InstalledDistribution& distribution = found_[i];
        GraphNode node{distribution.key, {}};
        for (const auto& text : distribution.requirements ? *distribution.requirements : none) {
            try {
                Requirement requirement = parse_requirement(text);
                if (!requirement.marker || requirement.marker->evaluate(environment))
                    node.second.push_back(canonicalize_name(requirement.name));
            } catch (const support::Error& e) {
                log::warning("Skipping the requirement \"" + text + "\" of " + distribution.name + ": " + e.message());
            }
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

const InstalledDistribution& InstalledEnvironment::find(std::string_view name) const {
    // importlib.metadata looks along the path entries in order, in each one at
    // the .dist-info and .egg-info entries first, then at an egg's EGG-INFO; the
    // order of found_ is that order.
    std::optional<std::size_t> first;
    if (!name.empty()) {
        if (auto it = by_entry_name_.find(entry_lookup_name(name)); it != by_entry_name_.end()) first = it->second;
        if (auto it = by_egg_name_.find(egg_lookup_name(name)); it != by_egg_name_.end())
            first = first ? std::min(*first, it->second) : it->second;
    }
    if (!first) throw PackageNotFoundError(std::string(name));
    return found_[*first];
}

const InstalledEnvironment& installed_environment() {
    // Never destroyed: freeing every distribution at exit cost a few per cent
    // of a whole command on large environments, for memory the process gives
    // back anyway.
    static const InstalledEnvironment* const environment = [] {
        // The interpreter's start-up is most of its answer's cost: read the
        // folders it will most likely name meanwhile.
        begin_interpreter_query();
        std::vector<PathEntryScan> read_ahead;
        for (const auto& folder : likely_site_folders(interpreter_program())) read_ahead.emplace_back(folder);
        const InterpreterInfo& info = interpreter();
        return new InstalledEnvironment(info.path, info.marker_environment, std::move(read_ahead));
    }();
    return *environment;
}

}  // namespace vexor_python_dependencies::python_env
