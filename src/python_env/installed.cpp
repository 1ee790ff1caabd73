#include "python_env/installed.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "python_env/interpreter.hpp"
#include "python_env/metadata.hpp"
#include "python_env/pep508.hpp"
#include "python_env/zip_archive.hpp"
#include "support/files.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::python_env {
namespace {

namespace log = support::log;

void warn(std::vector<PathEntryScan::LogLine>& messages, std::string text) {
    messages.push_back({log::Level::warning, std::move(text)});
}

// `text`, the content of the metadata file at `location`, when it is UTF-8;
// otherwise none, with a warning (to `messages`).
std::optional<std::string_view> utf8_text(std::string_view text, const std::filesystem::path& location,
                                          std::vector<PathEntryScan::LogLine>& messages) {
    // Metadata is nearly always ASCII: check that first, cheaply.
    if (!support::is_ascii(text) && !support::is_valid_utf8(text)) {
        warn(messages, "Skipping the metadata file " + location.native() + ": it is not valid UTF-8");
        return std::nullopt;
    }
    return text;
}

// The text of one metadata file, or none when it is absent (or the entry is not
// a folder, or the path is a folder): those are how importlib.metadata tells
// that a distribution lacks the file. Any other failure, and bytes that are
// not UTF-8, skip the file with a warning (to `messages`).
// `relative` is opened from the path folder `folder` (open as `folder_fd`),
// which spares the kernel walking the whole path for every file. The text lives
// in `buffer`, reused from file to file, until the next call.
std::optional<std::string_view> read_metadata_file(int folder_fd, const std::filesystem::path& folder,
                                                   const std::string& relative, std::string& buffer,
                                                   std::vector<PathEntryScan::LogLine>& messages) {
    int fd = ::openat(folder_fd, relative.c_str(), O_RDONLY | O_CLOEXEC);
    auto failed = [&](int error) -> std::optional<std::string_view> {
        if (error != ENOENT && error != ENOTDIR && error != EISDIR)
            warn(messages, "Skipping the metadata file " + (folder / relative).native() + ": " + std::strerror(error));
        return std::nullopt;
    };
    if (fd < 0) return failed(errno);
    const support::ReadResult read = support::read_to_end(fd, buffer);
    ::close(fd);
    if (read.error != 0) return failed(read.error);
    return utf8_text(std::string_view(buffer.data(), read.size), folder / relative, messages);
}

// The same from a zip archive on the path, where `relative` is an entry name:
// zipfile opens only an entry of exactly that name, and a name that only
// folders hold is no file. A top-level name (an egg-info file read as itself)
// is none either: importlib.metadata joins "" to it, which zipfile takes for
// a folder.
std::optional<std::string_view> read_zip_metadata_file(const ZipArchive& archive, const std::filesystem::path& root,
                                                       const std::string& relative, std::string& buffer,
                                                       std::vector<PathEntryScan::LogLine>& messages) {
    if (relative.find('/') == std::string::npos) return std::nullopt;
    auto index = archive.find(relative);
    if (!index) return std::nullopt;
    try {
        return utf8_text(archive.read(*index, buffer), root / relative, messages);
    } catch (const support::GeneralError& e) {
        warn(messages, "Skipping the metadata file " + (root / relative).native() + ": " + e.what());
        return std::nullopt;
    }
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
    std::string out = support::lower(name);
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

// The top-level names of a zip archive, as importlib.metadata lists an archive
// on the path: the first part of every entry name, once, in central-directory
// order.
std::vector<std::string> list_zip(const ZipArchive& archive) {
    std::vector<std::string> children;
    std::unordered_set<std::string_view> seen;
    for (const auto& name : archive.names()) {
        std::string_view child = std::string_view(name).substr(0, name.find('/'));
        if (seen.insert(child).second) children.emplace_back(child);
    }
    return children;
}

}  // namespace

InstalledEnvironment::InstalledEnvironment(const std::vector<std::filesystem::path>& path,
                                           MarkerEnvironment marker_environment, std::vector<PathEntryScan> read_ahead)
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

InstalledEnvironment::InstalledEnvironment(const Interpreter& interpreter, std::vector<PathEntryScan> read_ahead)
    : InstalledEnvironment(interpreter.info().path, interpreter.info().marker_environment, std::move(read_ahead)) {}

void InstalledEnvironment::merge(PathEntryScan scan) {
    for (const auto& [level, text] : scan.messages_)
        level == log::Level::warning ? log::warning(text) : log::debug(text);
    for (auto& found : scan.found_) {
        (found.egg ? by_egg_name_ : by_entry_name_).emplace(std::move(found.lookup_name), found_.size());
        found_.push_back(std::move(found.distribution));
    }
}

PathEntryScan::PathEntryScan(const std::filesystem::path& root) : root_(root) {
    const int folder_fd = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        const int error = errno;  // before building the message allocates
        // A missing entry is usual (the standard library's zip archive).
        if (error != ENOTDIR || !scan_zip())
            messages_.push_back(
                {log::Level::debug, "Not reading the path entry " + root.native() + ": " + std::strerror(error)});
        return;
    }
    scan(list_folder(folder_fd), [&](const std::string& relative) {
        return read_metadata_file(folder_fd, root_, relative, buffer_, messages_);
    });
    ::close(folder_fd);
    buffer_ = std::string();
}

bool PathEntryScan::scan_zip() {
    // Only a regular file can be an archive; O_NONBLOCK keeps a FIFO on the
    // path from stopping the tool.
    const int fd = ::open(root_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;  // a folder above the entry is a file
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(fd);
    } catch (const support::GeneralError& e) {
        // importlib.metadata passes over such a file in silence.
        warn(messages_, "Skipping the zip file " + root_.native() + ": " + e.what());
        return true;
    }
    scan(list_zip(*archive), [&](const std::string& relative) {
        return read_zip_metadata_file(*archive, root_, relative, buffer_, messages_);
    });
    buffer_ = std::string();
    return true;
}

// As importlib.metadata lists one path entry: its .dist-info and .egg-info
// children grouped by project name in the order each name first appears, then,
// for an entry whose name ends in ".egg", its EGG-INFO.
void PathEntryScan::scan(std::vector<std::string> children, const Reader& read) {
    // os.path.basename: "" for a path ending in "/".
    const std::string& text = root_.native();
    const std::string base = support::lower(text.substr(text.rfind('/') + 1));
    const bool root_is_egg = base.ends_with(".egg");

    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    std::size_t eggs = 0;
    for (auto& child : children) {
        std::string lowered = support::lower(child);
        if (lowered.ends_with(".dist-info") || lowered.ends_with(".egg-info")) {
            std::string name = entry_lookup_name(stem_project(lowered));
            auto [it, fresh] = group_of.emplace(name, groups.size());
            if (fresh) groups.emplace_back(name, std::vector<std::string>{});
            groups[it->second].second.push_back(std::move(child));
        } else if (root_is_egg && lowered == "egg-info") {
            ++eggs;
        }
    }
    for (const auto& [name, entries] : groups)
        for (const auto& entry : entries) add(entry, name, false, read);
    // importlib.metadata reads "EGG-INFO" so spelt, whatever the case of the child.
    for (std::size_t i = 0; i < eggs; ++i) add("EGG-INFO", egg_lookup_name(stem_project(base)), true, read);
}

void PathEntryScan::add(const std::string& entry, std::string lookup_name, bool egg, const Reader& read) {
    const std::filesystem::path location = root_ / entry;
    // METADATA, else PKG-INFO, else the entry itself (an egg-info file); an
    // empty file counts as none.
    std::optional<std::string_view> text;
    for (const char* file : {"/METADATA", "/PKG-INFO", ""}) {
        text = read(entry + file);
        if (text && !text->empty()) break;
    }
    if (!text || text->empty()) {
        warn(messages_, "Skipping the distribution at " + location.native() + ": it has no metadata");
        return;
    }
    auto headers = parse_metadata_headers(*text, {"Name", "Requires-Dist"});
    auto names = header_values(headers, "Name");
    if (names.empty()) {
        warn(messages_, "Skipping the distribution at " + location.native() + ": its metadata has no Name");
        return;
    }
    InstalledDistribution distribution;
    distribution.name = std::move(names.front());
    distribution.key = canonicalize_name(distribution.name);
    distribution.location = location;
    auto declared = header_values(headers, "Requires-Dist");
    if (!declared.empty()) {
        distribution.requirements = std::move(declared);
    } else if (auto requires_txt = read(entry + "/requires.txt")) {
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
                    node.children.push_back(canonicalize_name(requirement.name));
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

}  // namespace vexor_python_dependencies::python_env
