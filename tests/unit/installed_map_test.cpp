// The dependency map of an installed environment and the group generator on
// it, on environments made for each test (see test_environment.hpp).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "python_env/installed.hpp"
#include "python_env/pep508.hpp"
#include "support/log.hpp"
#include "temp_folder.hpp"
#include "test_environment.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"
#include "vexor_python_dependencies/requirement_generator/group_generator.hpp"

using namespace vexor_python_dependencies::requirement_generator;
using vexor_python_dependencies::python_env::InstalledEnvironment;
using vexor_python_dependencies::python_env::InvalidRequirement;
namespace vlog = vexor_python_dependencies::support::log;
using Strings = std::vector<std::string>;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

namespace {

const std::vector<test_environment::Distribution> DISTRIBUTIONS = {
    // The extras example: a and c under x, b under y, declared in between.
    {"p",
     {"q", "r; sys_platform == \"nonexistent-os\"", "a; extra == \"x\"", "b; extra == \"y\"", "c; extra == \"x\"",
      "Not_Installed.Dist; extra == \"y\""},
     {"x", "y"}},
    {"q", {}},
    // a requires b and d; b requires c.
    {"a", {"b", "d>=1"}},
    {"b", {"c"}},
    {"c", {}},
    {"d", {}},
    {"shapes",
     {"plain-dep", "m1; sys_platform == \"linux\"", "m2; python_version >= \"3\" and extra == \"test\"",
      "pytest[cov]>=6; extra == \"test\"", "m3; extra == \"a\" or extra == \"b\"",
      "m4; extra == \"test\" and sys_platform == \"linux\"", "m5; extra == \"Dev_Tools\"",
      "m6; (extra == \"x\" or extra == \"y\") and os_name == \"posix\"", "Some_Thing.Here; extra == \"test\"",
      "m2; extra == \"test\"", "m7; \"test\" == extra", "m8; extra != \"test\"",
      "m9; platform_release == \"extra == x\""}},
    {"plain-dep", {}},
    {"m1", {}},
    {"m8", {}},
    {"Mixed_Case.Name", {"q"}},
    {"nomarkers", {"q", "a; os_name == \"posix\""}},
    // The entry's file name is not its Name: the lookup by name finds nothing.
    {"renamed", {"q"}, {}, "othername"},
};

class InstalledMap : public ::testing::Test {
protected:
    test_temp::Folder folder_;
    const InstalledEnvironment environment_ = test_environment::installed(folder_, DISTRIBUTIONS);
};
using InstalledExtras = InstalledMap;
using InstalledGroups = InstalledMap;

Strings texts(const PackageList& packages) {
    Strings out;
    for (const Package& p : packages) out.push_back(p.to_string());
    return out;
}
using Shape = std::vector<std::pair<std::string, Strings>>;
Shape shape_of(const PackageMapping& mapping) {
    Shape out;
    for (const auto& [key, list] : mapping) out.emplace_back(key.to_string(), texts(list));
    return out;
}
Strings reqs_of(const GroupOutput& group) {
    return Strings(group.reqs().begin(), group.reqs().end());
}

GroupInput group(const std::string& name, Strings roots) {
    return GroupInput(GroupInput::Init{.requirements_path = "pinned.txt", .name = name, .groups = std::move(roots)});
}

const std::string RENAMED_WARNING = "Package renamed not found when fetching extras.";

}  // namespace

TEST_F(InstalledMap, WithoutExtrasHoldsTheGraphUnderLowerCaseKeys) {
    vlog::Capture capture;
    DependencyMap map = DependencyMap::from_installed(environment_);
    Strings keys = texts(map.packages());
    EXPECT_THAT(keys, UnorderedElementsAreArray(Strings{"p", "q", "a", "b", "c", "d", "shapes", "plain-dep", "m1", "m8",
                                                        "mixed-case-name", "nomarkers", "renamed"}));
    EXPECT_THAT(texts(map.get(Package("p"))), UnorderedElementsAreArray(Strings{"q"}));
    EXPECT_THAT(texts(map.get(Package("a"))), UnorderedElementsAreArray(Strings{"b", "d"}));
    EXPECT_THAT(texts(map.get(Package("nomarkers"))), UnorderedElementsAreArray(Strings{"a", "q"}));
    EXPECT_THAT(texts(map.get(Package("mixed-case-name"))), UnorderedElementsAreArray(Strings{"q"}));
    EXPECT_EQ(capture.texts(vlog::Level::warning), Strings{});
}

TEST_F(InstalledMap, WithExtrasAddsEachVariantOnTopOfItsBase) {
    vlog::Capture capture;
    DependencyMap map = DependencyMap::from_installed(environment_, true);
    EXPECT_THAT(texts(map.get(Package("p", {"x"}))), UnorderedElementsAreArray(Strings{"a", "c", "q"}));
    EXPECT_THAT(texts(map.get(Package("p", {"y"}))),
                UnorderedElementsAreArray(Strings{"Not-Installed-Dist", "b", "q"}));
    EXPECT_THAT(texts(map.get(Package("p", {"x", "y"}))),
                UnorderedElementsAreArray(Strings{"Not-Installed-Dist", "a", "b", "c", "q"}));
    // A declared name that is not installed (or spelt unlike the installed
    // key) is a key of its own without dependencies.
    Strings keys = texts(map.packages());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Not-Installed-Dist"), keys.end());
    EXPECT_TRUE(map.get(Package("Not-Installed-Dist")).empty());
    EXPECT_THAT(texts(map.get(Package("shapes", {"test"}))),
                UnorderedElementsAreArray(Strings{"Some-Thing-Here", "m1", "m2", "m4", "m8", "plain-dep", "pytest"}));
    // Only the walked packages get variants: none of a dependency added meanwhile.
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.find('[') != k.npos; }),
              2 + 6);
    // The one distribution the lookup by name cannot find warns, and the map is made.
    EXPECT_EQ(capture.texts(vlog::Level::warning), Strings{RENAMED_WARNING});
}

TEST_F(InstalledExtras, KeysInOrderOfFirstOccurrenceListsInDeclarationOrder) {
    EXPECT_EQ(shape_of(DependencyMap::fetch_extras_for_installed_package(environment_, Package("p"))),
              (Shape{{"p[x]", {"a", "c"}}, {"p[y]", {"b", "Not-Installed-Dist"}}}));
    // The extras of the package passed in are not used.
    EXPECT_EQ(shape_of(DependencyMap::fetch_extras_for_installed_package(environment_, Package("p", {"zzz"}))).size(),
              2u);
}

TEST_F(InstalledExtras, MarkerShapes) {
    // The usual last-clause comparison, a requirement's own extras and version
    // dropped, a name declared twice kept twice, a marker comparing the extra
    // twice belonging to both, the normalised spelling of an extra, and no
    // extra for a reversed comparison, "!=" or "extra == " inside a value.
    EXPECT_EQ(shape_of(DependencyMap::fetch_extras_for_installed_package(environment_, Package("shapes"))),
              (Shape{{"shapes[test]", {"m2", "pytest", "m4", "Some-Thing-Here", "m2"}},
                     {"shapes[a]", {"m3"}},
                     {"shapes[b]", {"m3"}},
                     {"shapes[dev-tools]", {"m5"}},
                     {"shapes[x]", {"m6"}},
                     {"shapes[y]", {"m6"}}}));
}

TEST_F(InstalledExtras, NothingUnderAnExtraGivesAnEmptyMapSilently) {
    vlog::Capture capture;
    EXPECT_TRUE(DependencyMap::fetch_extras_for_installed_package(environment_, Package("nomarkers")).empty());
    EXPECT_TRUE(
        DependencyMap::fetch_extras_for_installed_package(environment_, Package("q")).empty());  // declares nothing
    // Found whatever the case and separators of the name asked for.
    EXPECT_TRUE(DependencyMap::fetch_extras_for_installed_package(environment_, Package("MIXED-case_name")).empty());
    EXPECT_EQ(capture.texts(vlog::Level::warning), Strings{});
}

TEST_F(InstalledExtras, NotInstalledGivesAnEmptyMapAndOneWarning) {
    vlog::Capture capture;
    EXPECT_TRUE(
        DependencyMap::fetch_extras_for_installed_package(environment_, Package("not_installed", {"x"})).empty());
    EXPECT_EQ(capture.texts(vlog::Level::warning), Strings{"Package not-installed not found when fetching extras."});
}

// ------------------------------------------------- groups of the installed map

TEST_F(InstalledGroups, ExclusionComesAfterExtractionAndTheMapStaysWhole) {
    vlog::Capture capture;
    std::vector<GroupOutput> outputs = GroupGenerator::generate_groups(
        environment_, {group("x", {"a"}), group("y", {"b"}), group("x", {"a"})}, Strings{"b"});
    ASSERT_EQ(outputs.size(), 3u);
    // c, which only the excluded b required, is a root of the extract.
    EXPECT_EQ(reqs_of(outputs[0]), (Strings{"a", "c", "d"}));
    // Excluding the root itself leaves what it required.
    EXPECT_EQ(reqs_of(outputs[1]), Strings{"c"});
    EXPECT_EQ(reqs_of(outputs[2]), (Strings{"a", "c", "d"}));
    EXPECT_EQ((Strings{outputs[0].name(), outputs[1].name(), outputs[2].name()}), (Strings{"x", "y", "x"}));
    // One installed map for the whole call.
    EXPECT_EQ(capture.texts(vlog::Level::warning), Strings{RENAMED_WARNING});

    std::vector<GroupOutput> unexcluded = GroupGenerator::generate_groups(environment_, {group("all", {"a"})});
    EXPECT_EQ(reqs_of(unexcluded[0]).front(), "a");
    EXPECT_THAT(reqs_of(unexcluded[0]), UnorderedElementsAreArray(Strings{"a", "b", "c", "d"}));
}

TEST_F(InstalledGroups, ExtrasRootsAndDepth) {
    std::vector<GroupOutput> outputs = GroupGenerator::generate_groups(
        environment_, {group("px", {"p[x]"}), group("shallow", {"p[x]"})}, std::nullopt, 1);
    // p stands in no level: the root is its variant, and nothing requires p.
    Strings all = reqs_of(GroupGenerator::generate_groups(environment_, {group("px", {"p[x]"})})[0]);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], "p[x]");
    EXPECT_THAT(Strings(all.begin() + 1, all.begin() + 4), UnorderedElementsAreArray(Strings{"a", "c", "q"}));
    EXPECT_THAT(Strings(all.begin() + 4, all.end()), UnorderedElementsAreArray(Strings{"b", "d"}));
    Strings shallow = reqs_of(outputs[1]);
    EXPECT_EQ(shallow, Strings(all.begin(), all.begin() + 4));
    EXPECT_EQ(
        reqs_of(GroupGenerator::generate_groups(environment_, {group("roots", {"a", "p[y]"})}, std::nullopt, 0)[0]),
        (Strings{"a", "p[y]"}));
}

TEST_F(InstalledGroups, EmptyRequestListStillBuildsTheMapOnce) {
    vlog::Capture capture;
    EXPECT_TRUE(GroupGenerator::generate_groups(environment_, {}).empty());
    EXPECT_EQ(capture.texts(vlog::Level::warning), Strings{RENAMED_WARNING});
}

// ------------------------------------- a requirement the parser rejects

namespace {

const std::string BAD = "spam ==; extra == \"x\"";

// A distribution that declares a requirement the parser rejects, under an
// extra: the graph leaves it out, reading the extras fails.
class InstalledInvalidRequirement : public ::testing::Test {
protected:
    test_temp::Folder folder_;
    const InstalledEnvironment environment_ = test_environment::installed(
        folder_, {{"Broken_Dist", {"ok-dep", BAD, "later; extra == \"x\""}, {"x"}}, {"ok-dep", {}}, {"later", {}}});
};

std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const InvalidRequirement& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST_F(InstalledInvalidRequirement, ExtrasFailNamingTheDistributionAndTheText) {
    std::string message =
        failure_of([&] { DependencyMap::fetch_extras_for_installed_package(environment_, Package("broken-dist")); });
    EXPECT_THAT(message, HasSubstr("Broken_Dist"));
    EXPECT_THAT(message, HasSubstr(BAD));
}

TEST_F(InstalledInvalidRequirement, MapWithoutExtrasIsMadeMapWithExtrasIsNot) {
    vlog::Capture capture;
    DependencyMap map = DependencyMap::from_installed(environment_, false);
    EXPECT_EQ(map.get(Package("broken-dist")).size(), 1u);  // ok-dep, the rest of its requirements
    EXPECT_THAT(failure_of([&] { DependencyMap::from_installed(environment_, true); }), HasSubstr("Broken_Dist"));
}

TEST_F(InstalledInvalidRequirement, GroupsFailBeforeAnyGroupEvenForNoGroups) {
    EXPECT_THAT(failure_of([&] { GroupGenerator::generate_groups(environment_, {}); }), HasSubstr("Broken_Dist"));
}

// --------------------------------------------- one environment of many

TEST(InstalledEnvironments, EachMapIsOfItsOwnEnvironment) {
    // Environments side by side in one process, each read from its own folder.
    test_temp::Folder folder;
    const InstalledEnvironment one = test_environment::installed(folder, {{"a", {"b"}}, {"b", {}}}, "one");
    const InstalledEnvironment two = test_environment::installed(folder, {{"a", {"c"}}, {"c", {}}}, "two");
    EXPECT_EQ(texts(DependencyMap::from_installed(one).get(Package("a"))), Strings{"b"});
    EXPECT_EQ(texts(DependencyMap::from_installed(two).get(Package("a"))), Strings{"c"});
}
