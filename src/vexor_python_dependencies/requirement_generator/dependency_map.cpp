#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "python_env/environment.hpp"
#include "python_env/installed.hpp"
#include "python_env/pep508.hpp"
#include "support/errors.hpp"
#include "support/log.hpp"
#include "support/text.hpp"
#include "vexor_python_dependencies/requirement_generator/pipdeptree_processing_exception.hpp"

namespace vexor_python_dependencies::requirement_generator {

using support::InvalidValueError;

namespace {

std::string normalise_name(std::string name) {
    for (char& c : name)
        if (c == '_' || c == '.') c = '-';
    return name;
}

// Byte length of the last character of a text: a well-formed UTF-8 sequence is
// one character, any other byte is a character of its own (as strip counts).
std::size_t last_character_length(std::string_view text) {
    if (text.empty()) return 0;
    if (static_cast<unsigned char>(text.back()) < 0x80) return 1;
    for (std::size_t len = 2; len <= 4 && len <= text.size(); ++len) {
        auto lead = static_cast<unsigned char>(text[text.size() - len]);
        if ((lead & 0xC0) == 0x80) continue;
        if (support::is_valid_utf8(text.substr(text.size() - len))) return len;
        break;
    }
    return 1;
}

// Appends to `target` each member not in it yet, calling `added` for it.
// Small sets are searched directly; larger ones through a hash set, so that a
// union stays linear in its size.
template <typename Id, typename Added>
void append_new(std::vector<Id>& target, std::span<const Id> members, Added added) {
    if (target.size() + members.size() <= 32) {
        for (Id m : members)
            if (std::find(target.begin(), target.end(), m) == target.end()) {
                target.push_back(m);
                added(m);
            }
        return;
    }
    std::unordered_set<Id> held(target.begin(), target.end());
    for (Id m : members)
        if (held.insert(m).second) {
            target.push_back(m);
            added(m);
        }
}

template <typename Id>
bool contains_id(std::span<const Id> ids, Id id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

constexpr std::string_view LAST_BRANCH = "\u2514\u2500\u2500 ";
constexpr std::string_view MIDDLE_BRANCH = "\u251C\u2500\u2500 ";
constexpr std::string_view MIDDLE_CONTINUATION = "\u2502   ";
constexpr std::string_view LAST_CONTINUATION = "    ";
constexpr std::string_view MARKER_OPENING = "  => [";
constexpr std::string_view MARKER_SEPARATOR = ",";
constexpr std::string_view MARKER_CLOSING = "]";

}  // namespace

// ---------------------------------------------------------------- Package

Package::Package(std::string name, std::vector<std::string> extras)
    : name_(normalise_name(std::move(name))), extras_(std::move(extras)), text_(name_) {
    if (!extras_.empty()) {
        text_ += '[';
        text_ += support::join(extras_, ",");
        text_ += ']';
    }
    hash_ = std::hash<std::string>{}(text_);
}

Package Package::from_string(std::string_view string) {
    std::size_t open = string.find('[');
    if (open == std::string_view::npos) return Package(std::string(string));
    if (string.find('[', open + 1) != std::string_view::npos)
        throw InvalidValueError("too many values to unpack (expected 2)");
    // The closing bracket is assumed, not checked: whatever comes last goes.
    std::string inside = support::strip(string.substr(open + 1));
    inside.resize(inside.size() - last_character_length(inside));
    std::vector<std::string> extras;
    for (const std::string& piece : support::split(inside, ","))
        extras.push_back(support::strip(piece));
    return Package(std::string(string.substr(0, open)), std::move(extras));
}

bool Package::included_in(const Package& other) const {
    if (name_ != other.name_) return false;
    const std::vector<std::string>& theirs = other.extras_;
    if (extras_.size() * theirs.size() <= 64)
        return std::all_of(extras_.begin(), extras_.end(), [&](const std::string& extra) {
            return std::find(theirs.begin(), theirs.end(), extra) != theirs.end();
        });
    std::unordered_set<std::string_view> set(theirs.begin(), theirs.end());
    return std::all_of(extras_.begin(), extras_.end(),
                       [&](const std::string& extra) { return set.count(extra) != 0; });
}

std::ostream& operator<<(std::ostream& out, const Package& package) {
    return out << package.to_string();
}

// ------------------------------------------------------- DependencyMap: model

DependencyMap::DependencyMap(const PackageMapping& dependency_map) {
    index_.reserve(dependency_map.size());
    by_name_.reserve(dependency_map.size());
    // Base keys first, so that every extras key finds its base package and
    // takes over that package's complete set, wherever the input lists it.
    for (const auto& [key, dependencies] : dependency_map)
        if (key.extras_.empty()) _add_dependencies(key, dependencies);
    for (const auto& [key, dependencies] : dependency_map)
        if (!key.extras_.empty()) _add_dependencies(key, dependencies);
    // Dependencies are inserted untested; an extras variant among them needs
    // its base package somewhere in the map.
    for (const Node& node : nodes_) {
        if (node.package.extras_.empty()) continue;
        if (!node.group->base)
            throw InvalidValueError("Missing base dependencies for package " + node.package.text_ + ".");
    }
}

DependencyMap::DependencyMap(const DependencyMap& other) : nodes_(other.nodes_) { rebuild_indexes(); }

DependencyMap& DependencyMap::operator=(const DependencyMap& other) {
    if (this != &other) {
        DependencyMap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void DependencyMap::rebuild_indexes() {
    index_.clear();
    by_name_.clear();
    for (Id id = 0; id < nodes_.size(); ++id) {
        const Node& node = nodes_[id];
        if (!node.alive) continue;
        index_.emplace(&node.package, id);
        NameGroup& group = by_name_[node.package.name_];
        group.ids.push_back(id);
        if (node.package.extras_.empty()) group.base = id;
        nodes_[id].group = &group;
    }
}

DependencyMap DependencyMap::from_string_mapping(const StringMapping& dependency_map) {
    PackageMapping mapping;
    mapping.reserve(dependency_map.size());
    for (const auto& [key, dependencies] : dependency_map) {
        Package package = Package::from_string(key);
        PackageList list;
        list.reserve(dependencies.size());
        for (const std::string& dependency : dependencies) list.push_back(Package::from_string(dependency));
        // A later key equal to an earlier one replaces its list in place.
        mapping.insert_or_assign(std::move(package), std::move(list));
    }
    return DependencyMap(mapping);
}

std::optional<DependencyMap::Id> DependencyMap::find(const Package& package) const {
    auto it = index_.find(&package);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

DependencyMap::Id DependencyMap::find_or_insert(const Package& package) {
    if (auto id = find(package)) return *id;
    auto id = static_cast<Id>(nodes_.size());
    Node& node = nodes_.emplace_back(Node{package, {}, {}, nullptr, true});
    index_.emplace(&node.package, id);
    NameGroup& group = by_name_[node.package.name_];
    group.ids.push_back(id);
    if (node.package.extras_.empty()) group.base = id;
    node.group = &group;
    return id;
}

void DependencyMap::add_members(Id id, std::span<const Id> members) {
    append_new(nodes_[id].deps, members, [&](Id member) { nodes_[member].dependents.push_back(id); });
}

void DependencyMap::_add_dependencies(const Package& package, const PackageList& dependencies) {
    if (package.extras_.size() > 1)
        throw InvalidValueError("Cannot add dependencies for a package with multiple extras.");
    std::optional<Id> base;
    if (package.extras_.size() == 1) {
        auto group = by_name_.find(package.name_);
        if (group != by_name_.end()) base = group->second.base;
        // The base package's text form is the (already normalised) name.
        if (!base)
            throw InvalidValueError("Package " + package.text_ + " has extras but no base package " +
                                    package.name_ + " in the dependency map.");
    }
    // The package goes in before those of its dependencies that are new keys.
    Id id = find_or_insert(package);
    std::vector<Id> members;
    members.reserve(dependencies.size() + (base ? nodes_[*base].deps.size() : 0));
    for (const Package& dependency : dependencies) members.push_back(find_or_insert(dependency));
    if (base) members.insert(members.end(), nodes_[*base].deps.begin(), nodes_[*base].deps.end());
    add_members(id, members);
}

PackageList DependencyMap::to_packages(std::span<const Id> ids) const {
    PackageList packages;
    packages.reserve(ids.size());
    for (Id id : ids) packages.push_back(nodes_[id].package);
    return packages;
}

PackageList DependencyMap::packages() const {
    PackageList packages;
    packages.reserve(index_.size());
    for (const Node& node : nodes_)
        if (node.alive) packages.push_back(node.package);
    return packages;
}

std::span<const DependencyMap::Id> DependencyMap::dependency_ids(const Package& package,
                                                                 std::vector<Id>& scratch) const {
    std::optional<Id> own = find(package);
    // With one extra, the single-extra variant is the package itself.
    if (package.extras_.size() <= 1) return own ? std::span<const Id>(nodes_[*own].deps) : std::span<const Id>();
    scratch.clear();
    if (own) scratch = nodes_[*own].deps;
    for (const std::string& extra : package.extras_)
        if (auto variant = find(Package(package.name_, {extra})))
            append_new(scratch, std::span<const Id>(nodes_[*variant].deps), [](Id) {});
    return scratch;
}

std::span<const DependencyMap::Id> DependencyMap::dependency_ids(Id id, std::vector<Id>& scratch) const {
    const Node& node = nodes_[id];
    if (node.package.extras_.size() <= 1) return node.deps;
    return dependency_ids(node.package, scratch);
}

PackageList DependencyMap::get(const Package& package) const {
    std::vector<Id> scratch;
    return to_packages(dependency_ids(package, scratch));
}

// ---------------------------------------------------- DependencyMap: traversal

DependencyMap DependencyMap::extract_from_roots(const PackageList& roots) const {
    // Only keys can be listed by `get`, so marks on keys are all that the walk
    // can observe; a root that is not a key is expanded once, by position.
    std::vector<char> is_transitive(nodes_.size(), 0);
    auto mark_base = [&](const NameGroup* group) {
        if (group && group->base) is_transitive[*group->base] = 1;
    };
    for (const Package& root : roots)
        if (auto id = find(root)) is_transitive[*id] = 1;
    for (const Package& root : roots)
        if (!root.extras_.empty()) {
            auto group = by_name_.find(root.name_);
            mark_base(group == by_name_.end() ? nullptr : &group->second);
        }

    // Entries >= 0 are key ids; entry -(i + 1) is the given root i.
    std::vector<std::int64_t> to_process;
    to_process.reserve(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) to_process.push_back(-static_cast<std::int64_t>(i) - 1);
    std::vector<Id> scratch;
    while (!to_process.empty()) {
        std::int64_t entry = to_process.back();
        to_process.pop_back();
        std::span<const Id> dependencies = entry >= 0 ? dependency_ids(static_cast<Id>(entry), scratch)
                                                      : dependency_ids(roots[-(entry + 1)], scratch);
        for (Id d : dependencies) {
            if (is_transitive[d]) continue;
            is_transitive[d] = 1;
            if (!nodes_[d].package.extras_.empty()) mark_base(nodes_[d].group);
            to_process.push_back(d);
        }
    }

    PackageMapping mapping;
    for (Id id = 0; id < nodes_.size(); ++id)
        if (nodes_[id].alive && is_transitive[id])
            mapping.emplace(nodes_[id].package, to_packages(dependency_ids(id, scratch)));
    return DependencyMap(mapping);
}

std::vector<DependencyMap::Id> DependencyMap::root_ids() const {
    std::vector<char> required(nodes_.size(), 0);
    std::vector<Id> scratch;
    for (Id id = 0; id < nodes_.size(); ++id)
        if (nodes_[id].alive)
            for (Id d : dependency_ids(id, scratch)) required[d] = 1;

    // Every key is either a candidate or required, and distinct keys are never
    // equal, so the two tests together ask whether some other key of the same
    // name covers the candidate's extras; only keys of that name are looked at.
    std::vector<Id> reduced_roots;
    for (Id id = 0; id < nodes_.size(); ++id) {
        const Node& node = nodes_[id];
        if (!node.alive || required[id]) continue;
        const std::vector<Id>& same_name = node.group->ids;
        bool covered;
        if (node.package.extras_.empty())
            covered = same_name.size() > 1;
        else
            covered = std::any_of(same_name.begin(), same_name.end(), [&](Id other) {
                return other != id && node.package.included_in(nodes_[other].package);
            });
        if (!covered) reduced_roots.push_back(id);
    }
    std::stable_sort(reduced_roots.begin(), reduced_roots.end(),
                     [&](Id a, Id b) { return nodes_[a].package.text_ < nodes_[b].package.text_; });
    return reduced_roots;
}

PackageList DependencyMap::roots() const { return to_packages(root_ids()); }

std::vector<PackageList> DependencyMap::packages_by_depth(std::optional<long long> max_depth) const {
    return levels(max_depth, true);
}

std::vector<PackageList> DependencyMap::levels(std::optional<long long> max_depth, bool keep_repeats) const {
    // With n = max_depth + 1, n >= 0 keeps the first n levels (so later ones
    // are never built) and n < 0 leaves out the last -n.
    std::size_t wanted = std::numeric_limits<std::size_t>::max();
    unsigned long long dropped = 0;
    if (max_depth && *max_depth >= 0)
        wanted = static_cast<std::size_t>(*max_depth) + 1;
    else if (max_depth && *max_depth == -1)
        wanted = 0;
    else if (max_depth)
        dropped = static_cast<unsigned long long>(-(*max_depth + 1));

    std::vector<std::vector<Id>> levels;
    std::vector<char> seen(nodes_.size(), 0);
    std::vector<Id> scratch;
    std::vector<Id> level = root_ids();
    while (!level.empty() && levels.size() < wanted) {
        for (Id id : level) seen[id] = 1;
        std::vector<Id> next;
        for (Id id : level)
            for (Id d : dependency_ids(id, scratch))
                if (!seen[d]) {
                    next.push_back(d);
                    if (!keep_repeats) seen[d] = 1;
                }
        levels.push_back(std::move(level));
        level = std::move(next);
    }
    if (dropped != 0)
        levels.resize(dropped >= levels.size() ? 0 : levels.size() - static_cast<std::size_t>(dropped));

    std::vector<PackageList> result;
    result.reserve(levels.size());
    for (const std::vector<Id>& ids : levels) result.push_back(to_packages(ids));
    return result;
}

void DependencyMap::remove_key(Id id) {
    Node& node = nodes_[id];
    for (Id dependent : node.dependents)
        if (nodes_[dependent].alive) std::erase(nodes_[dependent].deps, id);
    node.alive = false;
    index_.erase(&node.package);
    std::erase(node.group->ids, id);
    if (node.group->base == id) node.group->base.reset();
    node.group = nullptr;
    node.deps = {};
    node.dependents = {};
}

void DependencyMap::remove_package(const Package& package) {
    if (auto id = find(package)) remove_key(*id);
    if (!package.extras_.empty()) return;
    // A base package takes its extras variants with it.
    auto group = by_name_.find(package.name_);
    if (group == by_name_.end()) return;
    std::vector<Id> variants = group->second.ids;
    for (Id id : variants) remove_key(id);
}

PackageList DependencyMap::required_by(const Package& target_package) const {
    tsl::ordered_map<std::string, std::vector<std::string>> package_map;
    std::vector<Id> scratch;
    for (Id id = 0; id < nodes_.size(); ++id) {
        if (!nodes_[id].alive) continue;
        std::span<const Id> dependencies = dependency_ids(id, scratch);
        bool requires_target = std::any_of(dependencies.begin(), dependencies.end(), [&](Id d) {
            return target_package.included_in(nodes_[d].package);
        });
        if (!requires_target) continue;
        const Package& p = nodes_[id].package;
        auto entry = package_map.try_emplace(p.name_, p.extras_).first;
        std::vector<std::string>& extras = entry.value();
        for (const std::string& extra : p.extras_)
            if (std::find(extras.begin(), extras.end(), extra) == extras.end()) extras.push_back(extra);
    }
    PackageList result;
    result.reserve(package_map.size());
    for (const auto& [name, extras] : package_map) result.emplace_back(name, extras);
    return result;
}

// ---------------------------------------------------- DependencyMap: tree text

// Draws the tree text line by line into one string. What it keeps per key is
// only what does not depend on where the key is drawn (the package read back
// from its text form, its sorted children and their markers); subtrees are
// drawn anew each time. An explicit stack instead of recursion keeps deep
// chains from exhausting the call stack.
class DependencyMap::TreeWriter {
public:
    TreeWriter(const DependencyMap& map, bool show_extras_marker)
        : map_(map), show_extras_marker_(show_extras_marker), infos_(map.nodes_.size()),
          on_path_(map.nodes_.size(), 0) {
        // Two different keys share a text form only when a name holds "[" or
        // an extra holds ","; without such keys each key is its own class.
        for (const Node& node : map.nodes_) {
            const Package& p = node.package;
            if (node.alive && (p.name_.find('[') != std::string::npos ||
                               std::any_of(p.extras_.begin(), p.extras_.end(), [](const std::string& e) {
                                   return e.find(',') != std::string::npos;
                               })))
                shared_texts_possible_ = true;
        }
    }

    std::string write(const std::vector<Id>& roots) {
        std::string out;
        std::string indent;
        std::vector<Frame> stack;
        for (std::size_t r = 0; r < roots.size(); ++r) {
            if (r != 0) out += '\n';
            Id root = roots[r];
            out += map_.nodes_[root].package.text_;
            enter(root, indent.size(), stack);
            while (!stack.empty()) {
                Frame& frame = stack.back();
                const Info& parent = infos_[frame.id];
                if (frame.next == parent.children.size()) {
                    --on_path_[parent.text_class];
                    indent.resize(frame.indent_size);
                    stack.pop_back();
                    continue;
                }
                std::size_t i = frame.next++;
                Id child = parent.children[i];
                bool is_last = i + 1 == parent.children.size();
                out += '\n';
                out += indent;
                out += is_last ? LAST_BRANCH : MIDDLE_BRANCH;
                out += map_.nodes_[child].package.text_;
                if (!parent.markers.empty()) out += parent.markers[i];
                // A key already on the path gets its line but no subtree.
                if (on_path_[prepare(child).text_class] != 0) continue;
                std::size_t indent_size = indent.size();
                indent += is_last ? LAST_CONTINUATION : MIDDLE_CONTINUATION;
                enter(child, indent_size, stack);
            }
        }
        return out;
    }

private:
    struct Info {
        bool ready = false;
        Id text_class = 0;             // first key with the same text form
        std::vector<Id> children;      // ascending by text form
        std::vector<std::string> markers;  // per child, when markers are drawn
    };
    struct Frame {
        Id id;
        std::size_t next;
        std::size_t indent_size;  // indent before this key's children were drawn
    };

    void enter(Id id, std::size_t indent_size, std::vector<Frame>& stack) {
        ++on_path_[prepare(id).text_class];
        stack.push_back(Frame{id, 0, indent_size});
    }

    const Info& prepare(Id id) {
        Info& info = infos_[id];
        if (info.ready) return info;
        const Package& package = map_.nodes_[id].package;
        info.text_class = shared_texts_possible_ ? text_classes_.try_emplace(&package, id).first->second : id;

        // The children are those of the package that the key's text form reads
        // back to; a text with two "[" fails here as reading it does.
        std::optional<Package> read_back;
        if (!package.extras_.empty() || package.text_.find('[') != std::string::npos)
            read_back = Package::from_string(package.text_);
        const Package& parent = read_back ? *read_back : package;
        std::span<const Id> children =
            (!read_back || *read_back == package) ? map_.dependency_ids(id, scratch_)
                                                  : map_.dependency_ids(parent, scratch_);
        info.children.assign(children.begin(), children.end());
        std::stable_sort(info.children.begin(), info.children.end(), [&](Id a, Id b) {
            return map_.nodes_[a].package.text_ < map_.nodes_[b].package.text_;
        });
        if (show_extras_marker_ && !parent.extras_.empty()) add_markers(parent, info);
        info.ready = true;
        return info;
    }

    // The marker names the extras through which a child comes in when the
    // base package does not require it.
    void add_markers(const Package& parent, Info& info) {
        std::vector<Id> base_scratch;
        std::span<const Id> base = map_.dependency_ids(Package(parent.name_), base_scratch);
        std::unordered_set<Id> base_set(base.begin(), base.end());
        std::vector<std::unordered_set<Id>> per_extra;
        per_extra.reserve(parent.extras_.size());
        for (const std::string& extra : parent.extras_) {
            std::span<const Id> ids = map_.dependency_ids(Package(parent.name_, {extra}), base_scratch);
            per_extra.emplace_back(ids.begin(), ids.end());
        }
        info.markers.reserve(info.children.size());
        for (Id child : info.children) {
            std::string marker;
            if (base_set.count(child) == 0) {
                marker = MARKER_OPENING;
                bool first = true;
                for (std::size_t e = 0; e < parent.extras_.size(); ++e) {
                    if (per_extra[e].count(child) == 0) continue;
                    if (!first) marker += MARKER_SEPARATOR;
                    marker += parent.extras_[e];
                    first = false;
                }
                marker += MARKER_CLOSING;
            }
            info.markers.push_back(std::move(marker));
        }
    }

    const DependencyMap& map_;
    bool show_extras_marker_;
    bool shared_texts_possible_ = false;
    std::vector<Info> infos_;
    std::vector<std::uint32_t> on_path_;  // per text class: times on the current path
    // Keys with equal text forms (a[x,y] with one extra or with two) count as
    // one on the path, as their texts do.
    struct SameText {
        bool operator()(const Package* a, const Package* b) const { return a->text_ == b->text_; }
    };
    std::unordered_map<const Package*, Id, PointerHash, SameText> text_classes_;
    std::vector<Id> scratch_;
};

std::string DependencyMap::to_string(bool show_extras_marker) const {
    std::vector<Id> roots = root_ids();
    if (roots.empty()) throw InvalidValueError("Dependency map only contains cycles.");
    return TreeWriter(*this, show_extras_marker).write(roots);
}

// ============================================ DependencyMap: installed environment
// (from_installed and fetch_extras_for_installed_package, kept together here)

namespace {

constexpr std::string_view EXTRA_COMPARISON = "extra == ";

// The extras a declared requirement belongs to, read from its marker's text.
// The usual marker has one extra comparison as its last clause ('... and
// extra == "test"'): the name is what follows "extra == ", without its double
// quotes. Where more follows that comparison, or the extra is compared more
// than once, cutting the text would give names such as 'a" or ' with marker
// text in them; those markers are read from their parsed form instead: every
// value compared with `extra` by "==" is one extra, so 'extra == "a" or extra
// == "b"' belongs to a and b and 'extra == "test" and sys_platform == "linux"'
// to test. A text without "extra == " belongs to no extra, and so does one
// that holds it only inside a quoted value.
std::vector<std::string> extras_of_marker(const python_env::Marker& marker) {
    std::string text = marker.to_string();
    std::size_t at = text.find(EXTRA_COMPARISON);
    if (at == std::string::npos) return {};
    std::string_view rest = std::string_view(text).substr(at + EXTRA_COMPARISON.size());
    bool last_clause = rest.size() >= 2 && rest.front() == '"' && rest.back() == '"' &&
                       rest.find('"', 1) == rest.size() - 1 && rest.find(EXTRA_COMPARISON) == std::string_view::npos;
    if (last_clause) return {std::string(rest.substr(1, rest.size() - 2))};
    return marker.compared_extras();
}

}  // namespace

DependencyMap DependencyMap::from_installed(const python_env::InstalledEnvironment& environment, bool fetch_extras) {
    std::vector<python_env::GraphNode> graph;
    try {
        graph = environment.graph();
    } catch (const PipDepTreeProcessingException& e) {
        support::log::error("An error happened computing dependency tree", e.message());
        throw;
    }
    StringMapping mapping;
    mapping.reserve(graph.size());
    for (auto& [key, children] : graph) mapping.insert_or_assign(std::move(key), std::move(children));
    DependencyMap map = from_string_mapping(mapping);
    if (fetch_extras)
        // Walks the keys as they stand now: variants and dependencies that come
        // in meanwhile are not walked.
        for (const Package& package : map.packages())
            for (const auto& [variant, dependencies] : fetch_extras_for_installed_package(environment, package))
                map._add_dependencies(variant, dependencies);
    return map;
}

DependencyMap DependencyMap::from_installed(bool fetch_extras) {
    return from_installed(python_env::PythonEnvironment::from_settings().installed(), fetch_extras);
}

PackageMapping DependencyMap::fetch_extras_for_installed_package(const python_env::InstalledEnvironment& environment,
                                                                 const Package& package) {
    const python_env::InstalledDistribution* distribution = nullptr;
    try {
        distribution = &environment.find(package.name());
    } catch (const python_env::PackageNotFoundError&) {
        support::log::warning("Package " + package.name() + " not found when fetching extras.");
        return {};
    }
    PackageMapping result;
    if (!distribution->requirements) return result;
    for (const std::string& text : *distribution->requirements) {
        python_env::Requirement requirement;
        try {
            requirement = python_env::parse_requirement(text);
        } catch (const python_env::InvalidRequirement& e) {
            // The parser's message quotes the text and where it stopped.
            throw python_env::InvalidRequirement("Invalid requirement declared by " + distribution->name + ": " +
                                                 e.message());
        }
        if (!requirement.marker) continue;
        for (std::string& extra : extras_of_marker(*requirement.marker)) {
            Package key(package.name(), {std::move(extra)});
            auto entry = result.try_emplace(std::move(key)).first;
            entry.value().emplace_back(requirement.name);
        }
    }
    return result;
}

PackageMapping DependencyMap::fetch_extras_for_installed_package(const Package& package) {
    return fetch_extras_for_installed_package(python_env::PythonEnvironment::from_settings().installed(), package);
}

// ======================================= end of DependencyMap: installed environment

}  // namespace vexor_python_dependencies::requirement_generator
