// Package::from_string and DependencyMap::from_string_mapping on any text.
// The input is read twice: as one package text, and as a small mapping with
// one key per line, "key=dep;dep;...". Every refusal must be an
// InvalidValueError; any other exception, a sanitizer report or a broken
// invariant aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/errors.hpp"
#include "support/text.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"

using vexor_python_dependencies::support::InvalidValueError;
using namespace vexor_python_dependencies::requirement_generator;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void parse_one(std::string_view text) {
    try {
        Package package = Package::from_string(text);
        // What from_string builds never holds "[" in its extras, nor "," or
        // surrounding blanks, so its text form reads back to it.
        check(Package::from_string(package.to_string()) == package, "text form reads back");
    } catch (const InvalidValueError&) {}
}

// Traversal is only run on small maps: the tree text and the levels grow with
// the number of paths, which is exponential in the worst case.
void traverse(DependencyMap& map) {
    PackageList keys = map.packages();
    for (const Package& key : keys)
        for (const Package& d : map.get(key))
            check(std::find(keys.begin(), keys.end(), d) != keys.end(), "every dependency is a key");
    PackageList roots = map.roots();
    check(std::is_sorted(roots.begin(), roots.end(),
                         [](const Package& a, const Package& b) { return a.to_string() < b.to_string(); }),
          "roots are sorted");
    for (long long depth : {-3LL, -1LL, 0LL, 2LL}) map.packages_by_depth(depth);
    map.packages_by_depth();
    try {
        map.to_string();
        map.to_string(false);
    } catch (const InvalidValueError&) {}
    PackageList some = roots;
    if (!keys.empty()) some.push_back(keys.back());
    some.push_back(Package("x", {"y"}));
    try {
        map.extract_from_roots(some).roots();
    } catch (const InvalidValueError&) {}
    if (!keys.empty()) {
        map.required_by(keys.front());
        map.remove_package(keys.front());
        map.remove_package(Package(keys.back().name()));
        map.roots();
    }
}

void parse_mapping(std::string_view text) {
    StringMapping mapping;
    std::size_t edges = 0;
    for (const std::string& line : vexor_python_dependencies::support::split(text, "\n")) {
        if (mapping.size() == 16) break;
        std::size_t at = line.find('=');
        std::vector<std::string> dependencies;
        if (at != std::string::npos) {
            dependencies = vexor_python_dependencies::support::split(std::string_view(line).substr(at + 1), ";");
            if (dependencies.size() > 4) dependencies.resize(4);
        }
        edges += dependencies.size();
        mapping[line.substr(0, at)] = std::move(dependencies);
    }
    try {
        DependencyMap map = DependencyMap::from_string_mapping(mapping);
        if (map.packages().size() <= 10 && edges <= 16) traverse(map);
    } catch (const InvalidValueError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    parse_one(text);
    parse_mapping(text);
    return 0;
}
