/*
 * Unit tests for Package and DependencyMap, building maps from text mappings with
 * from_string_mapping. Helpers turn results into sorted texts, so that the tests ignore any order
 * the map does not fix. The Package tests cover reading text forms, name normalisation ("_" and
 * "." become "-", with case kept), equality, hashing and extras inclusion. The map tests cover
 * construction checks with their exact messages, get, _add_dependencies, roots, extraction, depth
 * levels, removal, copy and move independence, required_by and the tree text from to_string.
 * Failures are compared through error_of, which only catches InvalidValueError.
 */
#include <algorithm>
#include <climits>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "support/errors.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"

using vexor_python_dependencies::support::InvalidValueError;
using namespace vexor_python_dependencies::requirement_generator;
using Strings = std::vector<std::string>;

namespace {

// Each package's to_string text, kept in list order.
Strings texts(const PackageList& packages) {
    Strings out;
    for (const Package& p : packages) out.push_back(p.to_string());
    return out;
}

// Takes the vector by value and sorts that copy, so callers keep their own order.
Strings sorted(Strings values) {
    std::sort(values.begin(), values.end());
    return values;
}

// The map as key text -> sorted dependency texts, in key order.
using Shape = std::vector<std::pair<std::string, Strings>>;
// Dependency texts are sorted because get gives no fixed order. Keys stay in the order packages()
// returns them, so comparing two Shapes also checks the order of the keys.
Shape shape(const DependencyMap& map) {
    Shape out;
    for (const Package& key : map.packages()) out.emplace_back(key.to_string(), sorted(texts(map.get(key))));
    return out;
}

// Levels with the order inside each level ignored (it follows `get`, which
// has no fixed order past the roots).
std::vector<Strings> level_texts(const std::vector<PackageList>& levels) {
    std::vector<Strings> out;
    for (const PackageList& level : levels) out.push_back(sorted(texts(level)));
    return out;
}

// Returns the message of an InvalidValueError thrown by action, or "(no error)" if action returns
// normally. Any other exception passes through and fails the test.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "(no error)";
}

Package pkg(const std::string& text) {
    return Package::from_string(text);
}

// A requires B and C; B and C require D; D requires E.
const StringMapping MAP_M = {{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}, {"D", {"E"}}, {"E", {}}};
// x requires y; its extra a adds z.
const StringMapping MAP_X = {{"x", {"y"}}, {"x[a]", {"z"}}, {"y", {}}, {"z", {}}};

}  // namespace

// ------------------------------------------------------------------ Package

TEST(Package, FromStringReadsTextForms) {
    // Fields: the input text, then the expected name, extras and text form.
    struct Case {
        std::string in, name;
        Strings extras;
        std::string text;
    };
    // All cases follow one rule. The name is the text before the first "[", left unstripped but
    // with "_" and "." made "-". The text after "[" is stripped, loses its last character (a code
    // point, not a byte), and is split on ",", with each part stripped. For example, "a[ x , ,y ]"
    // becomes "x , ,y " after the drop and gives the extras x, "", y. Likewise "a[b]x" drops the
    // "x" and keeps "b]", and "a[" gives one empty extra.
    for (const Case& c : std::vector<Case>{
             {"scipy", "scipy", {}, "scipy"},
             {"scipy[test]", "scipy", {"test"}, "scipy[test]"},
             {"a[b, c]", "a", {"b", "c"}, "a[b,c]"},
             {"a[b]  \t", "a", {"b"}, "a[b]"},
             {"my_pkg.ext[x_y]", "my-pkg-ext", {"x_y"}, "my-pkg-ext[x_y]"},
             {"a[]", "a", {""}, "a[]"},
             {"a[", "a", {""}, "a[]"},
             {"a[b", "a", {""}, "a[]"},
             {"a[b]x", "a", {"b]"}, "a[b]]"},
             {"a [b]", "a ", {"b"}, "a [b]"},
             {" a ", " a ", {}, " a "},
             {"", "", {}, ""},
             {"a[ x , ,y ]", "a", {"x", "", "y"}, "a[x,,y]"},
             {"a[b\xC3\xA9", "a", {"b"}, "a[b]"},  // the last character is é, two bytes
             {"a[b]\xC3\xA9", "a", {"b]"}, "a[b]]"},
         }) {
        Package p = Package::from_string(c.in);
        EXPECT_EQ(p.name(), c.name) << c.in;
        EXPECT_EQ(p.extras(), c.extras) << c.in;
        EXPECT_EQ(p.to_string(), c.text) << c.in;
    }
}

// More than one "[" fails with this message, including "[[", which has no name at all.
TEST(Package, FromStringRefusesMoreThanOneBracket) {
    for (const char* text : {"a[b][c]", "[[", "a[b[c]"})
        EXPECT_EQ(error_of([&] { Package::from_string(text); }), "too many values to unpack (expected 2)") << text;
}

// Only the name is normalised; extras keep their underscores and dots, and the stream operator
// prints the same text as to_string.
TEST(Package, ConstructionNormalisesTheNameOnly) {
    Package p("Foo__Bar.baz", {"dev_tools", "x.y"});
    EXPECT_EQ(p.name(), "Foo--Bar-baz");
    EXPECT_EQ(p.extras(), (Strings{"dev_tools", "x.y"}));
    EXPECT_EQ(p.to_string(), "Foo--Bar-baz[dev_tools,x.y]");
    std::ostringstream out;
    out << p;
    EXPECT_EQ(out.str(), "Foo--Bar-baz[dev_tools,x.y]");
}

// Equality compares the normalised name, case-sensitively, and the extras as an ordered list.
// Order, repeats and an empty extra therefore all count. Packages that are equal must also hash
// equal.
TEST(Package, EqualityFollowsNameAndExtrasList) {
    struct Case {
        Package a, b;
        bool equal;
    };
    for (const Case& c : std::vector<Case>{
             {Package("a_b"), Package("a.b"), true},
             {Package("a.b"), Package("a-b"), true},
             {Package("a"), Package("a", {}), true},
             {Package("A"), Package("a"), false},
             {Package("a", {"x", "y"}), Package("a", {"y", "x"}), false},
             {Package("a", {"x", "x"}), Package("a", {"x"}), false},
             {Package("a", {""}), Package("a"), false},
         }) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.a << " vs " << c.b;
        if (c.equal) {
            EXPECT_EQ(PackageHash{}(c.a), PackageHash{}(c.b));
        }
    }
}

// The text form joins extras with ",", so one extra "x,y" prints like the two extras x and y.
// These two hash equal but are not equal, so a PackageSet still keeps both as separate members.
TEST(Package, SameTextFormDoesNotMakeEqualKeys) {
    Package one_extra("a", {"x,y"});
    Package two_extras("a", {"x", "y"});
    EXPECT_EQ(one_extra.to_string(), two_extras.to_string());
    EXPECT_EQ(PackageHash{}(one_extra), PackageHash{}(two_extras));
    EXPECT_NE(one_extra, two_extras);
    PackageSet set{one_extra, two_extras};
    EXPECT_EQ(set.size(), 2u);
}

// a is included in b when the names are equal and every extra of a is among b's extras. Order and
// repeats are ignored, and a package with no extras is included in any package of the same name.
TEST(Package, IncludedInIsSetInclusionOfExtras) {
    struct Case {
        Package a, b;
        bool included;
    };
    for (const Case& c : std::vector<Case>{
             {Package("scipy", {"test"}), Package("scipy"), false},
             {Package("scipy", {"test"}), Package("scipy", {"test", "develop"}), true},
             {Package("a", {"x", "y"}), Package("a", {"y", "x"}), true},
             {Package("a", {"x", "x"}), Package("a", {"x"}), true},
             {Package("a"), Package("a", {"z"}), true},
             {Package("a", {"x"}), Package("a", {"x"}), true},
             {Package("a", {"x"}), Package("b", {"x"}), false},
             {Package("A"), Package("a"), false},
         })
        EXPECT_EQ(c.a.included_in(c.b), c.included) << c.a << " in " << c.b;
}

// Package("a", {""}) prints "a[]", which reads back as one empty extra, so it too makes the round
// trip.
TEST(Package, TextFormReadsBackToAnEqualPackage) {
    for (const Package& p : {Package("a"), Package("my_pkg"), Package("a", {"x_y", "z"}), Package("a", {""})})
        EXPECT_EQ(Package::from_string(p.to_string()), p) << p;
}

// --------------------------------------------------------- map construction

TEST(DependencyMap, ConstructionChecksFailWithTheirMessages) {
    struct Case {
        StringMapping mapping;
        std::string message;
    };
    // A dependency with extras needs its base package among the keys, and so does a key with
    // extras. A key with several extras may not carry dependencies. Texts that cannot be read fail
    // while they are read. Messages show the normalised name, so b_c appears as b-c.
    for (const Case& c : std::vector<Case>{
             {{{"a", {"b[x]"}}}, "Missing base dependencies for package b[x]."},
             {{{"b[x]", {"c"}}}, "Package b[x] has extras but no base package b in the dependency map."},
             {{{"b_c[x]", {}}}, "Package b-c[x] has extras but no base package b-c in the dependency map."},
             {{{"b[x,y]", {"c"}}, {"b", {}}}, "Cannot add dependencies for a package with multiple extras."},
             {{{"a[b][c]", {}}}, "too many values to unpack (expected 2)"},
             {{{"a", {"b", "c[[d"}}}, "too many values to unpack (expected 2)"},
         })
        EXPECT_EQ(error_of([&] { DependencyMap::from_string_mapping(c.mapping); }), c.message);
}

TEST(DependencyMap, ConstructionHandlesExtrasAndRepeats) {
    struct Case {
        StringMapping mapping;
        Shape expected;
    };
    // Every dependency also becomes a key, with an empty set when nothing is listed for it. A key
    // with one extra gets its base key's set added to its own. Repeats within a set collapse to
    // one entry. The expected key order shows each key followed by the new keys its dependencies
    // brought in.
    for (const Case& c : std::vector<Case>{
             // The extras key may come first; it still gets all of b's set.
             {{{"b[x]", {"c"}}, {"b", {"d"}}}, {{"b", {"d"}}, {"d", {}}, {"b[x]", {"c", "d"}}, {"c", {}}}},
             // b is a key because a requires it.
             {{{"a", {"b"}}, {"b[x]", {"c"}}}, {{"a", {"b"}}, {"b", {}}, {"b[x]", {"c"}}, {"c", {}}}},
             // A dependency with several extras is a key with an empty set.
             {{{"a", {"b[x,y]"}}, {"b", {}}}, {{"a", {"b[x,y]"}}, {"b[x,y]", {}}, {"b", {}}}},
             {{{"a", {"b", "b"}}}, {{"a", {"b"}}, {"b", {}}}},
             {{{"a", {"a"}}}, {{"a", {"a"}}}},
             // Equal key texts: the later list wins at the first position.
             {{{"a_b", {"x"}}, {"a-b", {"y"}}}, {{"a-b", {"y"}}, {"y", {}}}},
             {{}, {}},
         })
        EXPECT_EQ(shape(DependencyMap::from_string_mapping(c.mapping)), c.expected);
}

// For several extras, get unites the base set with each extra's set. An extra that has no key of
// its own yields nothing at all, not the base set. A repeated extra is counted once, so b[x,x]
// gives c, d and q.
TEST(DependencyMap, GetUnitesTheSetsOfEachExtra) {
    auto map = DependencyMap::from_string_mapping({{"b", {"q"}}, {"b[x]", {"c", "d"}}, {"b[y]", {"e"}}});
    EXPECT_EQ(sorted(texts(map.get(pkg("b[x,y]")))), (Strings{"c", "d", "e", "q"}));
    EXPECT_EQ(sorted(texts(map.get(pkg("b[y]")))), (Strings{"e", "q"}));
    EXPECT_EQ(texts(map.get(pkg("b[z]"))), Strings{});  // no fallback to b
    EXPECT_EQ(texts(map.get(pkg("nothing"))), Strings{});
    EXPECT_EQ(texts(map.get(pkg("b[x,x]"))).size(), 3u);  // each member once
}

// New keys go to the end of the key order: b[t] first, then its new dependency d. The dependency c
// is already a key and keeps its place.
TEST(DependencyMap, AddDependenciesToABuiltMap) {
    auto map = DependencyMap::from_string_mapping({{"a", {"b"}}, {"b", {"c"}}});
    map._add_dependencies(pkg("b[t]"), {pkg("d"), pkg("c")});
    EXPECT_EQ(texts(map.packages()), (Strings{"a", "b", "c", "b[t]", "d"}));
    EXPECT_EQ(sorted(texts(map.get(pkg("b[t]")))), (Strings{"c", "d"}));

    // A refused call leaves the map as it was.
    EXPECT_EQ(error_of([&] { map._add_dependencies(pkg("z[t]"), {pkg("new")}); }),
              "Package z[t] has extras but no base package z in the dependency map.");
    EXPECT_EQ(error_of([&] { map._add_dependencies(pkg("b[s,t]"), {pkg("new")}); }),
              "Cannot add dependencies for a package with multiple extras.");
    EXPECT_EQ(texts(map.packages()), (Strings{"a", "b", "c", "b[t]", "d"}));
}

// ---------------------------------------------------------------- traversal

TEST(DependencyMap, RootsAndExtractionOfMapM) {
    // In MAP_M, A is the only key that nothing requires. Extracting from B keeps only what B
    // reaches, and a root that is not in the map gives an empty extract.
    auto m = DependencyMap::from_string_mapping(MAP_M);
    EXPECT_EQ(texts(m.roots()), Strings{"A"});
    DependencyMap b = m.extract_from_roots({pkg("B")});
    EXPECT_EQ(shape(b), (Shape{{"B", {"D"}}, {"D", {"E"}}, {"E", {}}}));
    EXPECT_EQ(texts(b.roots()), Strings{"B"});
    EXPECT_EQ(shape(m.extract_from_roots({pkg("nothing")})), Shape{});
}

TEST(DependencyMap, ExtractionWithExtras) {
    struct Case {
        StringMapping mapping;
        std::string root;
        Shape expected;
        Strings roots;
    };
    // In the third case the extract holds no x[a,b] key. x keeps its own set, while z and w come
    // in as leaves that nothing in the extract requires, so they are roots beside x, listed in
    // code-point order w, x, z.
    for (const Case& c : std::vector<Case>{
             // An undeclared extra marks its base package, which is not expanded.
             {{{"x", {"y"}}, {"y", {"z"}}, {"z", {}}}, "x[a]", {{"x", {"y"}}, {"y", {}}}, {"x"}},
             {MAP_X, "x[a]", {{"x", {"y"}}, {"y", {}}, {"z", {}}, {"x[a]", {"y", "z"}}}, {"x[a]"}},
             {{{"x", {"y"}}, {"x[a]", {"z"}}, {"x[b]", {"w"}}, {"y", {}}, {"z", {}}, {"w", {}}},
              "x[a,b]",
              {{"x", {"y"}}, {"y", {}}, {"z", {}}, {"w", {}}},
              {"w", "x", "z"}},
         }) {
        // Each case extracts from a single root and checks both the shape and the roots of the
        // result.
        DependencyMap extracted = DependencyMap::from_string_mapping(c.mapping).extract_from_roots({pkg(c.root)});
        EXPECT_EQ(shape(extracted), c.expected) << c.root;
        EXPECT_EQ(texts(extracted.roots()), c.roots) << c.root;
    }
}

TEST(DependencyMap, ExtractionResultIsCheckedLikeAnyConstruction) {
    // p is marked through p[y] and never expanded, so its dependency r[e]
    // becomes a leaf whose base package r is not reached.
    auto map = DependencyMap::from_string_mapping({{"p", {"r[e]"}}, {"r", {}}, {"s", {"p"}}});
    EXPECT_EQ(error_of([&] {
                  map.extract_from_roots({pkg("p[y]"), pkg("s")});
              }),
              "Missing base dependencies for package r[e].");
}

// Roots are ordered by byte value of their UTF-8 text: "Z" (90) sorts before "a-b", and "-" (45)
// before "[" (91) before "b" (98). The two-byte é comes last.
TEST(DependencyMap, RootsSortByCodePointAndPreferExtrasVariants) {
    struct Case {
        StringMapping mapping;
        Strings roots;
    };
    for (const Case& c : std::vector<Case>{
             {{{"ab", {}}, {"\xC3\xA9", {}}, {"a[x]", {}}, {"a", {}}, {"a-b", {}}, {"Z", {}}},
              {"Z", "a-b", "a[x]", "ab", "\xC3\xA9"}},
             // A variant of a required base package is a root; a variant that
             // a required variant covers is not.
             {{{"p", {"x", "y[a,b]"}}, {"x", {}}, {"x[a]", {}}, {"y", {}}, {"y[a]", {}}}, {"p", "x[a]"}},
             {{{"a", {"b"}}, {"b", {"a"}}}, {}},
             {{}, {}},
         })
        EXPECT_EQ(texts(DependencyMap::from_string_mapping(c.mapping).roots()), c.roots);
}

TEST(DependencyMap, RootsWeighCandidatesWithSeveralExtras) {
    // Keys with several extras come in as dependencies only; once p, which
    // requires them, is removed they are candidates like any other key.
    struct Case {
        std::string name;
        Strings required_by_p, others;
        Strings roots;
    };
    for (const Case& c : std::vector<Case>{
             {"x[a] and x[a,a] cover each other", {"x[a,a]"}, {"x[a]"}, {}},
             {"covered by a key holding more", {"x[a,b]", "x[b,a,c]"}, {}, {"x[b,a,c]"}},
             {"each extra held twice, both by none",
              {"x[a,b]", "x[a,c]", "x[b,d]"},
              {},
              {"x[a,b]", "x[a,c]", "x[b,d]"}},
             {"one extra held by itself alone", {"x[a,d]"}, {"x[a]"}, {"x[a,d]"}},
             {"a repeated extra covered by several", {"x[a,a]", "x[a,b]"}, {}, {"x[a,b]"}},
         }) {
        // p is the only way a key with several extras can enter the map, and x is the base key
        // every variant needs. Removing p afterwards leaves those variants as candidates for
        // roots.
        StringMapping mapping = {{"p", c.required_by_p}, {"x", {}}};
        for (const std::string& other : c.others) mapping[other] = {};
        auto map = DependencyMap::from_string_mapping(mapping);
        map.remove_package(pkg("p"));
        EXPECT_EQ(texts(map.roots()), c.roots) << c.name;
    }
}

// The number of levels kept is what the slice [:max_depth + 1] would keep. For example, 1 keeps 2
// levels, -2 gives [:-1] and so 3 of the 4 levels, -1 gives [:0] and so none, and anything below
// -4 also gives none. The LLONG_MAX and LLONG_MIN cases must still give 4 and 0. D is reached
// through both B and C, so it stands twice in level 2, and E stands twice in level 3.
TEST(DependencyMap, PackagesByDepthKeepsRepeatsAndCutsLevels) {
    auto m = DependencyMap::from_string_mapping(MAP_M);
    const std::vector<Strings> all = {{"A"}, {"B", "C"}, {"D", "D"}, {"E", "E"}};
    struct Case {
        std::optional<long long> max_depth;
        std::size_t levels;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, 4},
             {0, 1},
             {1, 2},
             {3, 4},
             {100, 4},
             {LLONG_MAX, 4},
             {-1, 0},
             {-2, 3},
             {-3, 2},
             {-5, 0},
             {-100, 0},
             {LLONG_MIN, 0},
         }) {
        std::vector<Strings> expected(all.begin(), all.begin() + static_cast<long>(c.levels));
        // value_or(999) only labels the failure message when there is no limit.
        EXPECT_EQ(level_texts(m.packages_by_depth(c.max_depth)), expected) << c.max_depth.value_or(999);
    }
    // The extract keeps x[a] as its one root, with y and z together in the next level. A map made
    // only of a cycle has no roots and so no levels.
    auto x = DependencyMap::from_string_mapping(MAP_X).extract_from_roots({pkg("x[a]")});
    EXPECT_EQ(level_texts(x.packages_by_depth()), (std::vector<Strings>{{"x[a]"}, {"y", "z"}}));
    EXPECT_TRUE(DependencyMap::from_string_mapping({{"a", {"b"}}, {"b", {"a"}}}).packages_by_depth().empty());
}

TEST(DependencyMap, RemovePackage) {
    struct Case {
        StringMapping mapping;
        std::string removed;
        Shape expected;
        Strings roots;
    };
    const StringMapping with_user = {{"u", {"b[x]"}}, {"b", {}}, {"b[x]", {"c"}}, {"b[y]", {}}, {"c", {}}};
    // Removing a variant keeps its base, while removing a key that is absent changes nothing. A
    // key left unrequired becomes a root, as z does after x[a] goes and E does after D goes.
    for (const Case& c : std::vector<Case>{
             {MAP_X, "x", {{"y", {}}, {"z", {}}}, {"y", "z"}},
             {MAP_X, "x[a]", {{"x", {"y"}}, {"y", {}}, {"z", {}}}, {"x", "z"}},
             {MAP_X, "absent", {{"x", {"y"}}, {"y", {}}, {"z", {}}, {"x[a]", {"y", "z"}}}, {"x[a]"}},
             // A base package goes with every variant, out of every set too.
             {with_user, "b", {{"u", {}}, {"c", {}}}, {"c", "u"}},
             {with_user, "b[x]", {{"u", {}}, {"b", {}}, {"c", {}}, {"b[y]", {}}}, {"b[y]", "c", "u"}},
             {MAP_M, "D", {{"A", {"B", "C"}}, {"B", {}}, {"C", {}}, {"E", {}}}, {"A", "E"}},
             // One set holding several of the removed keys loses them all.
             {{{"u", {"b[x]", "c", "b[y]", "b"}}, {"b", {}}, {"b[x]", {}}, {"b[y]", {}}},
              "b",
              {{"u", {"c"}}, {"c", {}}},
              {"u"}},
         }) {
        auto map = DependencyMap::from_string_mapping(c.mapping);
        map.remove_package(pkg(c.removed));
        EXPECT_EQ(shape(map), c.expected) << c.removed;
        EXPECT_EQ(texts(map.roots()), c.roots) << c.removed;
    }
}

// A removed key can come back through _add_dependencies. Removing it again also takes it out of
// c's set.
TEST(DependencyMap, RemovedPackageCanBeAddedAgain) {
    auto map = DependencyMap::from_string_mapping({{"a", {"b"}}, {"b", {}}});
    map.remove_package(pkg("b"));
    map._add_dependencies(pkg("c"), {pkg("b")});
    EXPECT_EQ(shape(map), (Shape{{"a", {}}, {"c", {"b"}}, {"b", {}}}));
    map.remove_package(pkg("b"));
    EXPECT_EQ(shape(map), (Shape{{"a", {}}, {"c", {}}}));
}

// The copy and the extract are separate from map, so changes to either leave map untouched. The
// assigned map copies copy as it is at the moment of assignment: D is already gone, so B's set is
// empty, and the later removal of A does not reach it.
TEST(DependencyMap, CopiesAndExtractsAreIndependent) {
    auto map = DependencyMap::from_string_mapping(MAP_M);
    DependencyMap copy = map;
    DependencyMap extracted = map.extract_from_roots({pkg("B")});
    copy.remove_package(pkg("D"));
    extracted.remove_package(pkg("E"));
    EXPECT_EQ(texts(map.get(pkg("D"))), Strings{"E"});
    EXPECT_EQ(texts(map.packages()).size(), 5u);
    DependencyMap assigned;
    assigned = copy;
    copy.remove_package(pkg("A"));
    EXPECT_EQ(texts(assigned.packages()), (Strings{"A", "B", "C", "E"}));
    EXPECT_EQ(texts(assigned.get(pkg("B"))), Strings{});
}

TEST(DependencyMap, CopiesAndMovesAreEqualAndIndependent) {
    // A removed and a re-added key leave dead entries that a copy carries too.
    auto original = DependencyMap::from_string_mapping(MAP_X);
    original.remove_package(pkg("y"));
    original._add_dependencies(pkg("y"), {pkg("w")});
    const Shape before = shape(original);
    const std::string text = original.to_string();
    struct Case {
        std::string how;
        std::function<DependencyMap()> make;
    };
    // All four ways of making a map must give the same shape and tree text as original, and later
    // changes to the result must not reach original.
    for (const Case& c : std::vector<Case>{
             {"copy construction", [&] { return DependencyMap(original); }},
             {"copy assignment",
              [&] {
                  auto map = DependencyMap::from_string_mapping(MAP_M);
                  map = original;
                  return map;
              }},
             {"move construction",
              [&] {
                  DependencyMap source = original;
                  DependencyMap map(std::move(source));
                  return map;
              }},
             {"move assignment",
              [&] {
                  DependencyMap source = original;
                  auto map = DependencyMap::from_string_mapping(MAP_M);
                  map = std::move(source);
                  return map;
              }},
         }) {
        DependencyMap made = c.make();
        EXPECT_EQ(shape(made), before) << c.how;
        EXPECT_EQ(made.to_string(), text) << c.how;
        // Finding the base package x and every key of the name x goes through
        // the new map's own indexes.
        made._add_dependencies(pkg("x[b]"), {pkg("v")});
        made.remove_package(pkg("x"));
        // Removing x takes x, x[a] and the just-added x[b]. v stays as a key even though its only
        // user is gone.
        EXPECT_EQ(shape(made), (Shape{{"z", {}}, {"y", {"w"}}, {"w", {}}, {"v", {}}})) << c.how;
        EXPECT_EQ(shape(original), before) << c.how;
        EXPECT_EQ(original.to_string(), text) << c.how;
    }
}

// Both x and x[a] hold t, the latter through its base set, and they come back as one package x[a]
// with the extras {a}. y requires t[s] and still counts among the users of t.
TEST(DependencyMap, RequiredByGroupsExtrasPerName) {
    auto map = DependencyMap::from_string_mapping(
        {{"x", {"t"}}, {"x[a]", {"u"}}, {"y", {"t[s]"}}, {"t", {}}, {"t[s]", {}}, {"u", {}}});
    PackageList dependents = map.required_by(pkg("t"));
    EXPECT_EQ(texts(dependents), (Strings{"x[a]", "y"}));
    EXPECT_EQ(dependents[0].name(), "x");
    EXPECT_EQ(dependents[0].extras(), Strings{"a"});
    EXPECT_EQ(texts(map.required_by(pkg("t[s]"))), Strings{"y"});
    EXPECT_EQ(texts(map.required_by(pkg("nothing"))), Strings{});
    // These two checks show that required_by leaves the map's sets and key order as they were.
    EXPECT_EQ(texts(map.get(pkg("x"))), Strings{"t"});
    EXPECT_EQ(texts(map.packages())[0], "x");
}

// ---------------------------------------------------------------- tree text

TEST(DependencyMap, TreeText) {
    struct Case {
        std::string name;
        StringMapping mapping;
        std::string marked, unmarked;
    };
    // Each root is drawn with its dependencies sorted by code point. A child that comes only
    // through an extra gets "  => [...]" listing the parent's extras that name it, and
    // to_string(false) leaves these marks out. Along a path, a package that appears again is drawn
    // once more without children, so cycles end. An empty unmarked text in a case means it equals
    // the marked one.
    for (const Case& c : std::vector<Case>{
             {"M", MAP_M,
              "A\n"
              "├── B\n"
              "│   └── D\n"
              "│       └── E\n"
              "└── C\n"
              "    └── D\n"
              "        └── E",
              ""},
             {"extra marker", MAP_X, "x[a]\n├── y\n└── z  => [a]", "x[a]\n├── y\n└── z"},
             {"several extras",
              {{"a", {"b[x,y]"}}, {"b", {"q"}}, {"b[x]", {"c", "d"}}, {"b[y]", {"d", "e"}}},
              "a\n"
              "└── b[x,y]\n"
              "    ├── c  => [x]\n"
              "    ├── d  => [x,y]\n"
              "    ├── e  => [y]\n"
              "    └── q",
              "a\n└── b[x,y]\n    ├── c\n    ├── d\n    ├── e\n    └── q"},
             {"cycle below a root",
              {{"R", {"A"}}, {"A", {"B"}}, {"B", {"A"}}},
              "R\n└── A\n    └── B\n        └── A",
              ""},
             {"self requirement", {{"S", {"R"}}, {"R", {"R"}}}, "S\n└── R\n    └── R", ""},
             {"two roots", {{"B", {}}, {"A", {}}}, "A\nB", ""},
             {"children by code point",
              {{"r", {"ab", "a[x]", "a-b", "Z"}}, {"a", {}}, {"a[x]", {}}},
              "r\n├── Z\n├── a-b\n├── a[x]\n└── ab",
              ""},
             // Every extra naming the child is listed, repeats and empty ones too.
             {"repeated extra",
              {{"r", {"b[x,x]"}}, {"b", {"q"}}, {"b[x]", {"c"}}},
              "r\n└── b[x,x]\n    ├── c  => [x,x]\n    └── q",
              "r\n└── b[x,x]\n    ├── c\n    └── q"},
             {"empty extras",
              {{"r", {"b[,]"}}, {"b", {}}, {"b[]", {"c"}}},
              "r\n└── b[,]\n    └── c  => [,]",
              "r\n└── b[,]\n    └── c"},
         }) {
        auto map = DependencyMap::from_string_mapping(c.mapping);
        EXPECT_EQ(map.to_string(), c.marked) << c.name;
        EXPECT_EQ(map.to_string(false), c.unmarked.empty() ? c.marked : c.unmarked) << c.name;
    }
}

// A map with no roots, whether it holds only cycles or is empty, cannot be drawn.
TEST(DependencyMap, TreeTextWithoutRootsFails) {
    for (const StringMapping& mapping : {StringMapping{{"A", {"B"}}, {"B", {"A"}}}, StringMapping{}})
        EXPECT_EQ(error_of([&] { DependencyMap::from_string_mapping(mapping).to_string(); }),
                  "Dependency map only contains cycles.");
}

TEST(DependencyMap, TreeTextDrawsWhatTheTextFormReadsBackTo) {
    // " x" reads back as "x", which is no key: the package has no children.
    PackageMapping blank_extra;
    // The mapping is built from Package values directly, so keys whose text does not read back to
    // them can exist.
    blank_extra.emplace(Package("r"), PackageList{Package("p", {" x"})});
    blank_extra.emplace(Package("p"), PackageList{});
    blank_extra.emplace(Package("p", {" x"}), PackageList{Package("c")});
    EXPECT_EQ(DependencyMap(blank_extra).to_string(), "r\n└── p[ x]");

    PackageMapping bad_name;
    // "x[[" is accepted as a name at construction and only fails when the tree reads its text
    // back.
    bad_name.emplace(Package("r"), PackageList{Package("x[[")});
    EXPECT_EQ(error_of([&] { DependencyMap(bad_name).to_string(); }), "too many values to unpack (expected 2)");
}
