/*
 * Unit tests for GroupGenerator. generate_group is checked on extraction from a group's roots,
 * exclusion from that extract, depth limits and level order. compose_sorted_dependencies,
 * from_group_outputs_to_req_dict and parse_exclude_txt are each tested on their own. Helpers build
 * a GroupInput with a fixed requirements path and turn a GroupOutput's reqs into a vector. The
 * exclude-file tests write their files under the temporary folder that TempFolderTest provides.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/errors.hpp"
#include "temp_folder.hpp"
#include "vexor_python_dependencies/requirement_generator/group_generator.hpp"

using namespace vexor_python_dependencies::requirement_generator;
using vexor_python_dependencies::support::FileSystemError;
using vexor_python_dependencies::support::InvalidValueError;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using ::testing::HasSubstr;

namespace {

// Only the name and the roots vary across these tests, so the requirements path is fixed.
GroupInput group(const std::string& name, Strings roots) {
    return GroupInput(GroupInput::Init{.requirements_path = "pinned.txt", .name = name, .groups = std::move(roots)});
}

Strings reqs_of(const GroupOutput& output) {
    return Strings(output.reqs().begin(), output.reqs().end());
}

// Builds the map from mapping and returns the reqs of a group named "g"; exclude and depth pass
// through unchanged.
Strings generated(const StringMapping& mapping, Strings roots, std::optional<Strings> exclude = std::nullopt,
                  std::optional<long long> depth = std::nullopt) {
    DependencyMap map = DependencyMap::from_string_mapping(mapping);
    return reqs_of(GroupGenerator::generate_group(map, group("g", std::move(roots)), exclude, depth));
}

// a requires b and d, b requires c.
const StringMapping ABCD = {{"a", {"b", "d"}}, {"b", {"c"}}, {"c", {}}, {"d", {}}};

}  // namespace

TEST(GenerateGroup, ExclusionAfterExtraction) {
    struct Case {
        std::string name;
        Strings roots;
        std::optional<Strings> exclude;
        Strings reqs;
    };
    // Exclusion goes by Package equality, so "", "zzz", "A" and "b[x]" remove nothing here. An
    // excluded root leaves its dependencies as roots of the first level.
    for (const Case& c : std::vector<Case>{
             // c, which only b required, becomes a root of the extract.
             {"excluded dependency", {"a"}, Strings{"b"}, {"a", "c", "d"}},
             {"excluded root", {"a"}, Strings{"a"}, {"b", "d", "c"}},
             {"entries matching nothing", {"a"}, Strings{"", "zzz", "A", "b[x]"}, {"a", "b", "d", "c"}},
             {"no exclude list", {"b"}, std::nullopt, {"b", "c"}},
             {"empty exclude list", {"b"}, Strings{}, {"b", "c"}},
             {"no roots", {}, Strings{"b"}, {}},
             // Names match as Package values: case kept, "_" and "." made "-".
             {"root of another case", {"A"}, std::nullopt, {}},
         }) {
        Strings reqs = generated(ABCD, c.roots, c.exclude);
        // Past the first level, the order inside a level is not fixed.
        if (c.name == "excluded root") std::sort(reqs.begin(), reqs.begin() + 2);
        EXPECT_EQ(reqs, c.reqs) << c.name;
    }
}

TEST(GenerateGroup, LevelsFromTheRootsOfTheExtract) {
    // A requested root that another one requires stands in a deeper level;
    // a shared dependency stands once, after what requires it.
    EXPECT_EQ(generated({{"x", {"c"}}, {"y", {"x"}}, {"c", {}}}, {"x", "y"}), (Strings{"y", "x", "c"}));
    // The first level comes out sorted (a before b) rather than in the order the roots were
    // requested.
    EXPECT_EQ(generated({{"a", {"c"}}, {"b", {"c"}}, {"c", {}}}, {"b", "a"}), (Strings{"a", "b", "c"}));
    // Roots on a cycle: the extract has no root, the group is empty.
    EXPECT_EQ(generated({{"a", {"b"}}, {"b", {"a"}}}, {"a"}), Strings{});
    // Underscores and dots of a root are read as "-".
    EXPECT_EQ(generated({{"my-pkg", {}}}, {"my_pkg"}), Strings{"my-pkg"});
}

// Depth follows packages_by_depth: 2 keeps three levels, -2 drops the last level, and -1 keeps
// none.
TEST(GenerateGroup, DepthLimitsTheLevels) {
    const StringMapping chain = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"d"}}, {"d", {}}};
    struct Case {
        std::optional<long long> depth;
        Strings reqs;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, {"a", "b", "c", "d"}}, {0, {"a"}}, {2, {"a", "b", "c"}}, {-1, {}}, {-2, {"a", "b", "c"}}})
        EXPECT_EQ(generated(chain, {"a"}, std::nullopt, c.depth), c.reqs) << (c.depth ? *c.depth : 999);
}

TEST(GenerateGroup, SameSetAsComposingTheLevelsWithTheirRepeats) {
    // Layers of packages each required by every package of the layer above:
    // the levels with repeats grow as the product of the layer widths.
    StringMapping mapping;
    const int layers = 6, width = 4;
    auto name = [](int layer, int i) { return "l" + std::to_string(layer) + "-" + std::to_string(i); };
    for (int layer = 0; layer < layers; ++layer)
        for (int i = 0; i < width; ++i) {
            Strings below;
            if (layer + 1 < layers)
                for (int j = 0; j < width; ++j) below.push_back(name(layer + 1, j));
            // One shortcut, so that a package is reached at two depths.
            if (layer == 0 && i == 0) below.push_back(name(3, 1));
            mapping[name(layer, i)] = below;
        }
    DependencyMap map = DependencyMap::from_string_mapping(mapping);
    const Strings roots = {name(0, 0), name(0, 2)};
    DependencyMap extract = map.extract_from_roots({Package(roots[0]), Package(roots[1])});
    // For each depth, generate_group must give the same list as composing the extract's levels
    // with their repeats. With 6 layers of width 4 and two roots, the deepest level already holds
    // over 2000 entries.
    for (std::optional<long long> depth : std::vector<std::optional<long long>>{std::nullopt, 0, 1, 3, -1, -3}) {
        std::vector<Strings> with_repeats;
        for (const PackageList& level : extract.packages_by_depth(depth)) {
            Strings& texts = with_repeats.emplace_back();
            for (const Package& p : level) texts.push_back(p.to_string());
        }
        OrderedTextSet composed = GroupGenerator::compose_sorted_dependencies(with_repeats);
        Strings expected(composed.begin(), composed.end());
        EXPECT_EQ(reqs_of(GroupGenerator::generate_group(map, group("g", roots), std::nullopt, depth)), expected)
            << (depth ? *depth : 999);
    }
}

TEST(GenerateGroup, LeavesTheMapAsItWasAndNamesTheGroup) {
    DependencyMap map = DependencyMap::from_string_mapping({{"x", {"y"}}, {"x[a]", {"z"}}, {"y", {}}, {"z", {}}});
    std::string before = map.to_string();
    // x and y are both excluded, and the group keeps the name it was given.
    GroupOutput output = GroupGenerator::generate_group(map, group("data-science", {"x[a]"}), Strings{"x", "y"});
    // Removing x takes its variant x[a] with it; z is left as a root.
    EXPECT_EQ(reqs_of(output), Strings{"z"});
    EXPECT_EQ(output.name(), "data-science");
    // The group is built from an extract, so the map passed in keeps its tree and its four keys.
    EXPECT_EQ(map.to_string(), before);
    EXPECT_EQ(map.packages().size(), 4u);
}

// A root or exclude entry that cannot be read fails with the Package reading message. ADD_FAILURE
// is reached only if no exception was thrown.
TEST(GenerateGroup, UnreadableRootOrExcludeFails) {
    DependencyMap map = DependencyMap::from_string_mapping(ABCD);
    for (const auto& [roots, exclude] :
         std::vector<std::pair<Strings, Strings>>{{{"a[b][c]"}, {}}, {{"a"}, {"b[x][y]"}}}) {
        try {
            GroupGenerator::generate_group(map, group("g", roots), exclude);
            ADD_FAILURE() << "no error";
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), "too many values to unpack (expected 2)");
        }
    }
}

// Each text is kept at its first place; later repeats and empty levels add nothing.
TEST(ComposeSortedDependencies, EachTextOnceAtItsFirstPlace) {
    EXPECT_EQ(reqs_of(GroupOutput(GroupOutput::Init{
                  .name = "g",
                  .reqs = GroupGenerator::compose_sorted_dependencies({{"b", "a"}, {"a", "c", "c"}, {}, {"d"}})})),
              (Strings{"b", "a", "c", "d"}));
    EXPECT_TRUE(GroupGenerator::compose_sorted_dependencies({}).empty());
}

// A repeated group name keeps its first position but takes the later list, and a group with an
// empty list still gets an entry.
TEST(FromGroupOutputsToReqDict, LaterNameReplacesTheListInPlace) {
    std::vector<GroupOutput> outputs;
    for (const auto& [name, reqs] :
         std::vector<std::pair<std::string, Strings>>{{"x", {"a", "b"}}, {"y", {"c"}}, {"x", {"d"}}, {"z", {}}})
        outputs.emplace_back(GroupOutput::Init{.name = name, .reqs = reqs});
    GroupRequirementsMap map = GroupGenerator::from_group_outputs_to_req_dict(outputs);
    std::vector<std::pair<std::string, Strings>> entries(map.begin(), map.end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, Strings>>{{"x", {"d"}}, {"y", {"c"}}, {"z", {}}}));
    EXPECT_TRUE(GroupGenerator::from_group_outputs_to_req_dict({}).empty());
}

// ----------------------------------------------------------- the exclude file

namespace {

class ExcludeFile : public test_temp::TempFolderTest {
protected:
    // Returns the message of a FileSystemError, or "(no error)" if reading succeeds.
    std::string failure_of(const fs::path& path) {
        try {
            GroupGenerator::parse_exclude_txt(path);
        } catch (const FileSystemError& e) {
            return e.what();
        }
        return "(no error)";
    }
};

}  // namespace

TEST_F(ExcludeFile, EveryLineStrippedNothingDropped) {
    struct Case {
        std::string name, content;
        Strings lines;
    };
    // Lines split on each line end listed in the "every line end" case, and each line is stripped
    // of blanks, Unicode blanks included. Blank lines and duplicates are kept. A final line break
    // adds no line, "#" starts no comment, and a byte order mark is neither a blank nor stripped.
    for (const Case& c : std::vector<Case>{
             {"two names", "numpy\npandas", {"numpy", "pandas"}},
             {"final line break", "numpy\npandas\n", {"numpy", "pandas"}},
             {"blank line kept", "numpy\n\npandas\n", {"numpy", "", "pandas"}},
             {"blanks around", "  numpy \t\r\n", {"numpy"}},
             {"unicode blanks around", "\u3000numpy\u00a0\n", {"numpy"}},
             {"no comment syntax, duplicates kept", "# pinned\nnumpy\nnumpy", {"# pinned", "numpy", "numpy"}},
             {"every line end",
              "a\rb\r\nc\vd\fe\x1c"
              "f\x1dg\x1eh\u0085i\u2028j\u2029k",
              {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
             {"empty file", "", {}},
             {"one line break", "\n", {""}},
             {"byte order mark is no blank", "\xEF\xBB\xBFnumpy", {"\xEF\xBB\xBFnumpy"}},
         })
        EXPECT_EQ(GroupGenerator::parse_exclude_txt(write("exclude.txt", c.content)), c.lines) << c.name;
}

TEST_F(ExcludeFile, NothingThereMeansNoExclusions) {
    write("file", "numpy\n");
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    // A missing file, a dangling link and a path that goes through a regular file all give an
    // empty list.
    for (const fs::path& path : {root_ / "missing.txt", root_ / "dangling", root_ / "file" / "below"})
        EXPECT_EQ(GroupGenerator::parse_exclude_txt(path), Strings{}) << path;
}

TEST_F(ExcludeFile, UnreadableFailsNamingThePath) {
    // Reading a directory, bytes that are not valid UTF-8, a file with no permissions and a file
    // inside a closed folder all fail with the path in the message.
    EXPECT_THAT(failure_of(root_), HasSubstr(root_.string()));
    fs::path undecodable = write("latin1.txt", "caf\xE9\n");
    EXPECT_THAT(failure_of(undecodable), HasSubstr(undecodable.string()));
    // A process running as root passes permission checks, so the permission cases run only for
    // other users.
    if (::geteuid() != 0) {
        fs::path locked = write("locked.txt", "numpy\n");
        fs::permissions(locked, fs::perms::none);
        EXPECT_THAT(failure_of(locked), HasSubstr(locked.string()));
        fs::create_directories(root_ / "closed");
        write("closed/exclude.txt", "numpy\n");
        fs::permissions(root_ / "closed", fs::perms::none);
        EXPECT_THAT(failure_of(root_ / "closed" / "exclude.txt"), HasSubstr("closed/exclude.txt"));
        // Opens the folder again, so that its contents can be reached after the test.
        fs::permissions(root_ / "closed", fs::perms::owner_all);
    }
}
