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

// Up to this many ids in all, scanning the target for repeats beats a hash set
// made for the call (BM_WideKeys in bench/dependency_map.cpp, each way built
// alone: scanning is faster at 256, even at 512, slower at 1,024).
constexpr std::size_t SCAN_LIMIT = 256;

// Appends to `target` each member not in it yet, calling `added` for it; linear
// in the sizes of both.
template <typename Id, typename Added>
void append_new(std::vector<Id>& target, std::span<const Id> members, Added added) {
    if (target.size() + members.size() <= SCAN_LIMIT) {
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

// An extra of the keys of one name (by the name's id), and how many keys of
// that name hold it; `last` is the last key counted, so that a key naming an
// extra twice counts once.
struct ExtraOfName {
    std::uint32_t name;
    std::string_view extra;
    bool operator==(const ExtraOfName&) const = default;
};
struct ExtraOfNameHash {
    std::size_t operator()(const ExtraOfName& key) const {
        return std::hash<std::string_view>{}(key.extra) ^ (std::size_t{key.name} * 0x9E3779B97F4A7C15ull);
    }
};
struct Holders {
    std::uint32_t count = 0;
    std::uint32_t last = 0;
};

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
    std::string inside(support::strip(string.substr(open + 1)));
    inside.resize(inside.size() - support::last_character_length(inside));
    std::vector<std::string> extras;
    for (const std::string& piece : support::split(inside, ",")) extras.emplace_back(support::strip(piece));
    return Package(std::string(string.substr(0, open)), std::move(extras));
}

bool Package::included_in(const Package& other) const {
    if (name_ != other.name_) return false;
    const std::vector<std::string>& theirs = other.extras_;
    // One extra is looked for directly; several through a set of the other's,
    // so that two long lists are not compared pair by pair.
    if (extras_.size() <= 1)
        return extras_.empty() || std::find(theirs.begin(), theirs.end(), extras_.front()) != theirs.end();
    std::unordered_set<std::string_view> set(theirs.begin(), theirs.end());
    return std::all_of(extras_.begin(), extras_.end(), [&](const std::string& extra) { return set.count(extra) != 0; });
}

std::ostream& operator<<(std::ostream& out, const Package& package) {
    return out << package.to_string();
}

// ------------------------------------------------------- DependencyMap: model

DependencyMap::DependencyMap(const PackageMapping& dependency_map) {
    keys_.reserve(dependency_map.size());
    by_hash_.reserve(dependency_map.size());
    names_.reserve(dependency_map.size());
    by_name_.reserve(dependency_map.size());
    // Base keys first, so that every extras key finds its base package and
    // takes over that package's complete set, wherever the input lists it.
    for (const auto& [key, dependencies] : dependency_map)
        if (key.extras_.empty()) _add_dependencies(key, dependencies);
    for (const auto& [key, dependencies] : dependency_map)
        if (!key.extras_.empty()) _add_dependencies(key, dependencies);
    // Dependencies are inserted untested; an extras variant among them needs
    // its base package somewhere in the map.
    for (const Key& key : keys_)
        if (!key.package.extras_.empty() && !names_[key.name].base)
            throw InvalidValueError("Missing base dependencies for package " + key.package.text_ + ".");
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
    auto [first, last] = by_hash_.equal_range(package.hash_);
    for (auto it = first; it != last; ++it)
        if (keys_[it->second].package == package) return it->second;
    return std::nullopt;
}

std::optional<DependencyMap::NameId> DependencyMap::find_name(const std::string& name) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
}

DependencyMap::Id DependencyMap::find_or_insert(const Package& package) {
    if (auto id = find(package)) return *id;
    auto [entry, new_name] = by_name_.try_emplace(package.name_, static_cast<NameId>(names_.size()));
    if (new_name) names_.emplace_back();
    auto id = static_cast<Id>(keys_.size());
    keys_.push_back(Key{.package = package, .name = entry->second, .deps = {}, .dependents = {}});
    by_hash_.emplace(package.hash_, id);
    Name& name = names_[entry->second];
    name.keys.push_back(id);
    if (package.extras_.empty()) name.base = id;
    return id;
}

void DependencyMap::add_members(Id id, std::span<const Id> members) {
    append_new(keys_[id].deps, members, [&](Id member) { keys_[member].dependents.push_back(id); });
}

void DependencyMap::_add_dependencies(const Package& package, const PackageList& dependencies) {
    if (package.extras_.size() > 1)
        throw InvalidValueError("Cannot add dependencies for a package with multiple extras.");
    std::optional<Id> base;
    if (package.extras_.size() == 1) {
        if (auto name = find_name(package.name_)) base = names_[*name].base;
        // The base package's text form is the (already normalised) name.
        if (!base)
            throw InvalidValueError("Package " + package.text_ + " has extras but no base package " + package.name_ +
                                    " in the dependency map.");
    }
    // The package goes in before those of its dependencies that are new keys.
    Id id = find_or_insert(package);
    std::vector<Id> members;
    members.reserve(dependencies.size() + (base ? keys_[*base].deps.size() : 0));
    for (const Package& dependency : dependencies) members.push_back(find_or_insert(dependency));
    if (base) members.insert(members.end(), keys_[*base].deps.begin(), keys_[*base].deps.end());
    add_members(id, members);
}

PackageList DependencyMap::to_packages(std::span<const Id> ids) const {
    PackageList packages;
    packages.reserve(ids.size());
    for (Id id : ids) packages.push_back(keys_[id].package);
    return packages;
}

PackageList DependencyMap::packages() const {
    PackageList packages;
    packages.reserve(by_hash_.size());
    for (const Key& key : keys_)
        if (key.alive) packages.push_back(key.package);
    return packages;
}

std::span<const DependencyMap::Id> DependencyMap::dependency_ids(const Package& package,
                                                                 std::vector<Id>& scratch) const {
    std::optional<Id> own = find(package);
    // With one extra, the single-extra variant is the package itself.
    if (package.extras_.size() <= 1) return own ? std::span<const Id>(keys_[*own].deps) : std::span<const Id>();
    // One set of what is held so far for the whole union keeps it linear in
    // the sets it unites, however many extras there are.
    scratch.clear();
    std::unordered_set<Id> held;
    auto unite = [&](const std::vector<Id>& members) {
        for (Id m : members)
            if (held.insert(m).second) scratch.push_back(m);
    };
    if (own) unite(keys_[*own].deps);
    for (const std::string& extra : package.extras_)
        if (auto variant = find(Package(package.name_, {extra}))) unite(keys_[*variant].deps);
    return scratch;
}

std::span<const DependencyMap::Id> DependencyMap::dependency_ids(Id id, std::vector<Id>& scratch) const {
    const Key& key = keys_[id];
    if (key.package.extras_.size() <= 1) return key.deps;
    return dependency_ids(key.package, scratch);
}

PackageList DependencyMap::get(const Package& package) const {
    std::vector<Id> scratch;
    return to_packages(dependency_ids(package, scratch));
}

// ---------------------------------------------------- DependencyMap: traversal

DependencyMap DependencyMap::extract_from_roots(const PackageList& roots) const {
    // Only keys can be listed by `get`, so marks on keys are all that the walk
    // can observe.
    std::vector<char> is_transitive(keys_.size(), 0);
    auto mark_base = [&](NameId name) {
        if (names_[name].base) is_transitive[*names_[name].base] = 1;
    };
    // What the walk expands: a key, or a given root that is none (whose
    // dependencies are then those of its extras), by its place in `roots`.
    struct Entry {
        bool is_key;
        std::size_t index;
    };
    std::vector<Entry> to_process;
    to_process.reserve(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        std::optional<Id> id = find(roots[i]);
        if (id) is_transitive[*id] = 1;
        to_process.push_back(id ? Entry{true, *id} : Entry{false, i});
    }
    for (const Package& root : roots)
        if (!root.extras_.empty())
            if (std::optional<NameId> name = find_name(root.name_)) mark_base(*name);

    std::vector<Id> scratch;
    while (!to_process.empty()) {
        Entry entry = to_process.back();
        to_process.pop_back();
        std::span<const Id> dependencies = entry.is_key ? dependency_ids(static_cast<Id>(entry.index), scratch)
                                                        : dependency_ids(roots[entry.index], scratch);
        for (Id d : dependencies) {
            if (is_transitive[d]) continue;
            is_transitive[d] = 1;
            if (!keys_[d].package.extras_.empty()) mark_base(keys_[d].name);
            to_process.push_back(Entry{true, d});
        }
    }

    PackageMapping mapping;
    for (Id id = 0; id < keys_.size(); ++id)
        if (keys_[id].alive && is_transitive[id])
            mapping.emplace(keys_[id].package, to_packages(dependency_ids(id, scratch)));
    return DependencyMap(mapping);
}

std::vector<DependencyMap::Id> DependencyMap::root_ids() const {
    std::vector<char> required(keys_.size(), 0);
    std::vector<Id> scratch;
    for (Id id = 0; id < keys_.size(); ++id)
        if (keys_[id].alive)
            for (Id d : dependency_ids(id, scratch)) required[d] = 1;

    // Every key is either a candidate or required, and distinct keys are never
    // equal, so the two tests together ask whether some other key of the same
    // name covers the candidate's extras. A base package is covered by any
    // other key of its name. A key with one extra is covered only by a key
    // with several extras holding it (the key with that one extra is itself),
    // and keys with several extras are rare (only dependencies are), so those
    // are counted per extra of their name first: each candidate then costs a
    // lookup, and only a candidate with several extras that others all hold
    // is compared with the keys of its name.
    std::unordered_map<ExtraOfName, Holders, ExtraOfNameHash> several;
    for (Id id = 0; id < keys_.size(); ++id) {
        const Key& key = keys_[id];
        if (!key.alive || key.package.extras_.size() < 2) continue;
        for (const std::string& extra : key.package.extras_) {
            Holders& holders = several[{key.name, extra}];
            if (holders.count != 0 && holders.last == id) continue;
            ++holders.count;
            holders.last = id;
        }
    }
    auto holders = [&](const Key& key, const std::string& extra) -> std::uint32_t {
        if (several.empty()) return 0;
        auto it = several.find({key.name, extra});
        return it == several.end() ? 0 : it->second.count;
    };
    auto covered = [&](Id id) {
        const Key& key = keys_[id];
        const std::vector<std::string>& extras = key.package.extras_;
        if (extras.empty()) return names_[key.name].keys.size() > 1;
        if (extras.size() == 1) return holders(key, extras[0]) != 0;
        // One extra named several times is covered by the key with that extra.
        bool one_extra =
            std::all_of(extras.begin(), extras.end(), [&](const std::string& e) { return e == extras[0]; });
        if (one_extra && find(Package(key.package.name_, {extras[0]}))) return true;
        // The key itself is one holder of each of its extras; a key covering
        // it another.
        if (std::any_of(extras.begin(), extras.end(), [&](const std::string& e) { return holders(key, e) < 2; }))
            return false;
        const std::vector<Id>& same_name = names_[key.name].keys;
        return std::any_of(same_name.begin(), same_name.end(),
                           [&](Id other) { return other != id && key.package.included_in(keys_[other].package); });
    };
    std::vector<Id> reduced_roots;
    for (Id id = 0; id < keys_.size(); ++id)
        if (keys_[id].alive && !required[id] && !covered(id)) reduced_roots.push_back(id);
    std::stable_sort(reduced_roots.begin(), reduced_roots.end(),
                     [&](Id a, Id b) { return keys_[a].package.text_ < keys_[b].package.text_; });
    return reduced_roots;
}

PackageList DependencyMap::roots() const {
    return to_packages(root_ids());
}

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
    std::vector<char> seen(keys_.size(), 0);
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
    if (dropped != 0) levels.resize(dropped >= levels.size() ? 0 : levels.size() - static_cast<std::size_t>(dropped));

    std::vector<PackageList> result;
    result.reserve(levels.size());
    for (const std::vector<Id>& ids : levels) result.push_back(to_packages(ids));
    return result;
}

void DependencyMap::remove_keys(NameId name, std::vector<Id> ids) {
    std::vector<Id> holders;
    for (Id id : ids) {
        Key& key = keys_[id];
        key.alive = false;
        auto [first, last] = by_hash_.equal_range(key.package.hash_);
        by_hash_.erase(std::find_if(first, last, [&](const auto& entry) { return entry.second == id; }));
        holders.insert(holders.end(), key.dependents.begin(), key.dependents.end());
        key.deps = {};
        key.dependents = {};
    }
    // Each set that held one of them is filtered once, however many it held.
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    auto dead = [&](Id id) { return !keys_[id].alive; };
    for (Id holder : holders)
        if (keys_[holder].alive) std::erase_if(keys_[holder].deps, dead);
    Name& group = names_[name];
    std::erase_if(group.keys, dead);
    if (group.base && dead(*group.base)) group.base.reset();
}

void DependencyMap::remove_package(const Package& package) {
    std::optional<NameId> name = find_name(package.name_);
    if (!name) return;
    if (package.extras_.empty()) {
        // A base package takes its extras variants with it: every key of its name.
        remove_keys(*name, names_[*name].keys);
    } else if (std::optional<Id> id = find(package)) {
        remove_keys(*name, {*id});
    }
}

PackageList DependencyMap::required_by(const Package& target_package) const {
    tsl::ordered_map<std::string, std::vector<std::string>> package_map;
    std::vector<Id> scratch;
    for (Id id = 0; id < keys_.size(); ++id) {
        if (!keys_[id].alive) continue;
        std::span<const Id> dependencies = dependency_ids(id, scratch);
        bool requires_target = std::any_of(dependencies.begin(), dependencies.end(),
                                           [&](Id d) { return target_package.included_in(keys_[d].package); });
        if (!requires_target) continue;
        const Package& p = keys_[id].package;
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
        : map_(map), show_extras_marker_(show_extras_marker), infos_(map.keys_.size()), on_path_(map.keys_.size(), 0) {
        // Two different keys share a text form only when a name holds "[" or
        // an extra holds ","; without such keys each key is its own class.
        for (const Key& key : map.keys_) {
            const Package& p = key.package;
            if (key.alive && (p.name_.find('[') != std::string::npos ||
                              std::any_of(p.extras_.begin(), p.extras_.end(),
                                          [](const std::string& e) { return e.find(',') != std::string::npos; })))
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
            out += map_.keys_[root].package.text_;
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
                out += map_.keys_[child].package.text_;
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
        Id text_class = 0;                 // first key with the same text form
        std::vector<Id> children;          // ascending by text form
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
        const Package& package = map_.keys_[id].package;
        info.text_class = shared_texts_possible_ ? text_classes_.try_emplace(package.text_, id).first->second : id;

        // The children are those of the package that the key's text form reads
        // back to; a text with two "[" fails here as reading it does.
        std::optional<Package> read_back;
        if (!package.extras_.empty() || package.text_.find('[') != std::string::npos)
            read_back = Package::from_string(package.text_);
        const Package& parent = read_back ? *read_back : package;
        std::span<const Id> children = (!read_back || *read_back == package) ? map_.dependency_ids(id, scratch_)
                                                                             : map_.dependency_ids(parent, scratch_);
        info.children.assign(children.begin(), children.end());
        std::stable_sort(info.children.begin(), info.children.end(),
                         [&](Id a, Id b) { return map_.keys_[a].package.text_ < map_.keys_[b].package.text_; });
        if (show_extras_marker_ && !parent.extras_.empty()) add_markers(parent, info);
        info.ready = true;
        return info;
    }

    // The marker names the extras through which a child comes in when the
    // base package does not require it. Each extra's set is walked once, in
    // the parent's order of extras, so the cost is that of the sets rather
    // than children times extras.
    void add_markers(const Package& parent, Info& info) {
        std::vector<Id> scratch;
        std::span<const Id> base = map_.dependency_ids(Package(parent.name_), scratch);
        std::unordered_set<Id> in_base(base.begin(), base.end());
        std::unordered_map<Id, std::size_t> marked;  // child to its place among the children
        info.markers.assign(info.children.size(), std::string());
        for (std::size_t i = 0; i < info.children.size(); ++i)
            if (in_base.count(info.children[i]) == 0) {
                marked.emplace(info.children[i], i);
                info.markers[i] = MARKER_OPENING;
            }
        std::vector<char> named(info.children.size(), 0);
        for (const std::string& extra : parent.extras_)
            for (Id member : map_.dependency_ids(Package(parent.name_, {extra}), scratch)) {
                auto it = marked.find(member);
                if (it == marked.end()) continue;
                std::string& marker = info.markers[it->second];
                if (named[it->second]) marker += MARKER_SEPARATOR;
                marker += extra;
                named[it->second] = 1;
            }
        for (const auto& [child, i] : marked) info.markers[i] += MARKER_CLOSING;
    }

    const DependencyMap& map_;
    bool show_extras_marker_;
    bool shared_texts_possible_ = false;
    std::vector<Info> infos_;
    std::vector<std::uint32_t> on_path_;  // per text class: times on the current path
    // Keys with equal text forms (a[x,y] with one extra or with two) count as
    // one on the path, as their texts do.
    std::unordered_map<std::string_view, Id> text_classes_;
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
