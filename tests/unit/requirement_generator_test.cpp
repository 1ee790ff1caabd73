#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "python_env/pep508.hpp"
#include "support/errors.hpp"
#include "temp_folder.hpp"
#include "vexor_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace fs = std::filesystem;
namespace support = vexor_python_dependencies::support;
using vexor_python_dependencies::requirement_generator::GroupRequirementsMap;
using vexor_python_dependencies::requirement_generator::PinnedGroupsMap;
using vexor_python_dependencies::requirement_generator::RequirementGenerator;
using vexor_python_dependencies::requirement_generator::VersionsMap;
using Strings = std::vector<std::string>;

namespace {

class Folder : public test_temp::TempFolderTest {
protected:
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // Names in the folder, to see that no temporary file was left behind.
    Strings names() const {
        Strings out;
        for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // What remove_entries_from_file prints on standard output.
    static std::string remove_printing(const fs::path& path, const Strings& entries) {
        ::testing::internal::CaptureStdout();
        RequirementGenerator::remove_entries_from_file(path, entries);
        return ::testing::internal::GetCapturedStdout();
    }

    const fs::path& dir_ = root_;
};

using RemoveEntries = Folder;

TEST_F(RemoveEntries, DropsOnlyLinesWhoseKeyIsAnEntry) {
    struct Case {
        std::string content;
        Strings entries;
        std::string kept;
    };
    for (const Case& c : std::vector<Case>{
             {"numpy==1.0\nsklearn==0.1\npandas==2\n", {"sklearn"}, "numpy==1.0\npandas==2\n"},
             // Extras, another case and a blank before "==" make other keys.
             {"sklearn[x]==1\nSklearn==1\nsklearn ==1\n", {"sklearn"}, "sklearn[x]==1\nSklearn==1\nsklearn ==1\n"},
             // The key ends at the first "==".
             {"sklearn==1==2\nsklearn==\n", {"sklearn"}, ""},
             // Without "==" the key is the whole line with its line end: only a
             // last line without one can equal an entry.
             {"# sklearn\n\nsklearn\nsklearn", {"sklearn"}, "# sklearn\n\nsklearn\n"},
             {"a==1\r\nsklearn==2\r\nb==3", {"sklearn"}, "a==1\r\nb==3"},
             // "\r" ends a line as the pinned file is read back; each line keeps
             // its own line end.
             {"a==1\rsklearn==2\rb==3\r", {"sklearn"}, "a==1\rb==3\r"},
             {"a==1\r\nsklearn==2\rc==3\nsklearn==4\n", {"sklearn"}, "a==1\r\nc==3\n"},
             {"sklearn\r\nsklearn\rsklearn", {"sklearn"}, "sklearn\r\nsklearn\r"},
             {"a==1\nb==2\nc==3\n", {"a", "c"}, "b==2\n"},
             {"a==1\nb==2", {"b"}, "a==1\n"},
             {"", {"sklearn"}, ""},
             {"caf\xc3\xa9==1\n\xff\xfe==2\nsklearn==3\n", {"sklearn"}, "caf\xc3\xa9==1\n\xff\xfe==2\n"},
         }) {
        fs::path path = write("pinned.txt", c.content);
        EXPECT_EQ(remove_printing(path, c.entries), "") << c.content;
        EXPECT_EQ(read(path), c.kept) << c.content;
        EXPECT_EQ(names(), Strings{"pinned.txt"});
    }
}

TEST_F(RemoveEntries, ALinkKeepsBeingALinkAndItsTargetIsFiltered) {
    fs::path target = write("real.txt", "a==1\nsklearn==2\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.txt", dir_ / "pinned.txt");
    EXPECT_EQ(remove_printing(dir_ / "pinned.txt", {"sklearn"}), "");
    EXPECT_TRUE(fs::is_symlink(dir_ / "pinned.txt"));
    EXPECT_EQ(read(target), "a==1\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names(), (Strings{"pinned.txt", "real.txt"}));
}

TEST_F(RemoveEntries, NoEntriesLeavesEvenAMissingFileAlone) {
    fs::path path = write("pinned.txt", "sklearn==1\n");
    auto before = fs::last_write_time(path);
    EXPECT_EQ(remove_printing(path, {}), "");
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(remove_printing(dir_ / "missing.txt", {}), "");
    EXPECT_EQ(names(), Strings{"pinned.txt"});
}

TEST_F(RemoveEntries, AFileSystemErrorIsReportedAndTheFileKeepsItsContent) {
    const std::string oops = "Oops! something error\n";
    // Missing: nothing is created.
    EXPECT_EQ(remove_printing(dir_ / "missing.txt", {"sklearn"}), oops);
    EXPECT_EQ(names(), Strings{});

    // A folder in the file's place.
    fs::create_directory(dir_ / "pinned.txt");
    EXPECT_EQ(remove_printing(dir_ / "pinned.txt", {"sklearn"}), oops);
    EXPECT_TRUE(fs::is_directory(dir_ / "pinned.txt"));
    fs::remove(dir_ / "pinned.txt");

    // A file whose new content cannot be written beside it: the name leaves no
    // room for the temporary file's name in the folder.
    std::string long_name(250, 'p');
    fs::path path = write(long_name, "a==1\nsklearn==2\n");
    EXPECT_EQ(remove_printing(path, {"sklearn"}), oops);
    EXPECT_EQ(read(path), "a==1\nsklearn==2\n");
    EXPECT_EQ(names(), Strings{long_name});
}

using ReadVersions = Folder;
// A map's entries in order.
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST_F(ReadVersions, KeysAreBaseNamesAndValuesFollowTheFirstPin) {
    struct Case {
        std::string content;
        Strings requirements;
        VersionsMap versions;
    };
    for (const Case& c : std::vector<Case>{
             {"numpy==1.19.2\npandas==1.1.3\n",
              {"numpy==1.19.2", "pandas==1.1.3"},
              {{"numpy", "1.19.2"}, {"pandas", "1.1.3"}}},
             {"", {}, {}},
             {"# only a comment\n\n   \n", {}, {}},
             {"numpy[develop]==1.19.2\n", {"numpy[develop]==1.19.2"}, {{"numpy", "1.19.2"}}},
             {"zope_interface==5.0\nruamel.yaml==0.17\nPyYAML==6.0\n",
              {"zope_interface==5.0", "ruamel.yaml==0.17", "PyYAML==6.0"},
              {{"zope-interface", "5.0"}, {"ruamel-yaml", "0.17"}, {"PyYAML", "6.0"}}},
             {"numpy===1.19.2\n", {"numpy===1.19.2"}, {{"numpy", "=1.19.2"}}},
             {"numpy==1.19.2 ; python_version >= '3.6'\n",
              {"numpy==1.19.2; python_version >= \"3.6\""},
              {{"numpy", "1.19.2; python_version >= \"3.6\""}}},
             // A later line of the same base name replaces the version in place.
             {"numpy==1\nfoo==2\nnumpy[x]==3\n", {"numpy==1", "foo==2", "numpy[x]==3"}, {{"numpy", "3"}, {"foo", "2"}}},
             {"a==1\r\nb==2\r\n", {"a==1", "b==2"}, {{"a", "1"}, {"b", "2"}}},
         }) {
        fs::path path = write("pinned.txt", c.content);
        EXPECT_EQ(RequirementGenerator::read_requirements(path), c.requirements) << c.content;
        VersionsMap versions = RequirementGenerator::read_requirements_versions(path);
        EXPECT_EQ(Pairs(versions.begin(), versions.end()), Pairs(c.versions.begin(), c.versions.end())) << c.content;
    }
}

// The error's kind and its message (or a part of it).
template <class Call>
std::pair<std::string, std::string> failure(Call call) {
    try {
        call();
    } catch (const support::Error& error) {
        return {error.kind(), error.what()};
    }
    return {"", "no error"};
}

TEST_F(ReadVersions, ARequirementNotPinnedOnceFailsTheWholeRead) {
    struct Case {
        std::string content;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"numpy==1.19.2\npandas>=1.1\n", "Requirement pandas>=1.1 is not pinned"},
             {"numpy\n", "Requirement numpy is not pinned"},
             {"numpy==1.19.2; os_name == \"posix\"\n", "too many values to unpack (expected 2)"},
         }) {
        fs::path path = write("pinned.txt", c.content);
        EXPECT_EQ(failure([&] { RequirementGenerator::read_requirements_versions(path); }),
                  std::make_pair(std::string("InvalidValueError"), c.message))
            << c.content;
    }
}

TEST_F(ReadVersions, BadInputIsOneErrorNamingTheFileAndLine) {
    fs::path undecodable = write("undecodable.txt", "a==1\nb\xff==2\n");
    fs::path rejected = write("rejected.txt", "a==1\n==2\n");
    fs::create_directory(dir_ / "folder.txt");
    struct Case {
        fs::path path;
        std::string kind;
        std::string part;
    };
    for (const Case& c : std::vector<Case>{
             {dir_ / "missing.txt", "FileSystemError", (dir_ / "missing.txt").string()},
             {dir_ / "folder.txt", "FileSystemError", (dir_ / "folder.txt").string()},
             {undecodable, "FileSystemError", undecodable.string() + " line 2"},
             {rejected, "InvalidRequirement", rejected.string() + ":2"},
         }) {
        auto [kind, message] = failure([&] { RequirementGenerator::read_requirements_versions(c.path); });
        EXPECT_EQ(kind, c.kind) << message;
        EXPECT_NE(message.find(c.part), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_EQ(names(), (Strings{"folder.txt", "rejected.txt", "undecodable.txt"}));
}

// Whatever the lines of a pinned file, its texts and versions are those of
// the requirement parser, with or without lines the parser skips.
TEST_F(ReadVersions, PlainLinesReadAsTheParserReadsThem) {
    const Strings lines = {
        "numpy==1.19.2",
        "PyYAML==6.0",
        "zope.interface==5.0",
        "ruamel_yaml==0.17.21",
        "a==0",
        "1password==01.002",
        "numpy[b,a,b]==1",
        "numpy[Develop]==1.0",
        "x-y_z.w[e_1,e.2]==2.0.0",
        "numpy[]==1",
        "numpy[a,]==1",
        "numpy==1.",
        "numpy==.1",
        "numpy==1..2",
        "numpy==1.0a1",
        "numpy==1.*",
        "numpy == 1",
        "numpy==1 ",
        "-numpy==1",
        "numpy-==1",
        "num!py==1",
        "numpy[a]]==1",
        "numpy==",
        "caf\xc3\xa9==1",
        "numpy",
        "numpy==1\\",
        "",
        "   \t ",
        "    # via alpha",
        "#\tx \\",
        "# caf\xc3\xa9",
        "# a\x1cnumpy==2",
        "# a\vnumpy==2",
        "# a\rnumpy==2",
        "numpy==1 # comment",
        "\x0cnumpy==1",
    };
    namespace python_env = vexor_python_dependencies::python_env;
    for (const std::string& line : lines) {
        for (const std::string& content : {line + "\n", line + "\n# a comment the parser skips\n"}) {
            fs::path path = write("pinned.txt", content);
            Strings expected;
            std::string expected_error;
            try {
                for (const auto& requirement : python_env::parse_requirements(content, path.string()))
                    expected.push_back(requirement.to_string());
            } catch (const support::Error& error) {
                expected_error = error.what();
            }
            Strings texts;
            std::string error = failure([&] { texts = RequirementGenerator::read_requirements(path); }).second;
            EXPECT_EQ(texts, expected) << line;
            EXPECT_EQ(error == "no error" ? "" : error, expected_error) << line;
        }
        // A comment line changes no version (the kind of error compared, as
        // its message names the file).
        auto versions = [](const fs::path& file) {
            VersionsMap map;
            std::string kind = failure([&] { map = RequirementGenerator::read_requirements_versions(file); }).first;
            return std::make_pair(Pairs(map.begin(), map.end()), kind);
        };
        EXPECT_EQ(versions(write("plain.txt", line + "\n")), versions(write("general.txt", line + "\n# comment\n")))
            << line;
    }
}

PinnedGroupsMap pinned(const VersionsMap& versions, const GroupRequirementsMap& groups, bool individual = true) {
    return RequirementGenerator::generate_pinned_versions_groups(versions, groups, individual);
}

std::vector<std::pair<std::string, Strings>> entries(const PinnedGroupsMap& map) {
    return {map.begin(), map.end()};
}

using Entries = std::vector<std::pair<std::string, Strings>>;

TEST(PinnedGroups, GroupsThenIndividualPackages) {
    VersionsMap versions = {{"numpy", "1.19.2"}, {"pandas", "1.1.3"}};
    GroupRequirementsMap groups = {{"group1", {"numpy", "pandas"}}, {"group2", {"numpy[develop]"}}};
    EXPECT_EQ(entries(pinned(versions, groups)), (Entries{{"group1", {"numpy==1.19.2", "pandas==1.1.3"}},
                                                          {"group2", {"numpy[develop]==1.19.2"}},
                                                          {"numpy", {"numpy==1.19.2"}},
                                                          {"pandas", {"pandas==1.1.3"}}}));
    EXPECT_EQ(entries(pinned(versions, groups, false)),
              (Entries{{"group1", {"numpy==1.19.2", "pandas==1.1.3"}}, {"group2", {"numpy[develop]==1.19.2"}}}));
    EXPECT_EQ(entries(pinned(versions, {})), (Entries{{"numpy", {"numpy==1.19.2"}}, {"pandas", {"pandas==1.1.3"}}}));
    EXPECT_EQ(entries(pinned(versions, {}, false)), Entries{});
}

TEST(PinnedGroups, LinesCarryTheRequirementsOwnTextForm) {
    VersionsMap versions = {{"zope-interface", "5.0"}, {"numpy", "1.19.2; python_version >= \"3.6\""}};
    GroupRequirementsMap groups = {{"g", {"zope_interface", "zope.interface", "NumPy", "numpy", "numpy"}}};
    EXPECT_EQ(entries(pinned(versions, groups, false)),
              (Entries{{"g",
                        {"zope-interface==5.0", "zope-interface==5.0", "NumPy==1.19.2; python_version >= \"3.6\"",
                         "numpy==1.19.2; python_version >= \"3.6\"", "numpy==1.19.2; python_version >= \"3.6\""}}}));
}

TEST(PinnedGroups, SetuptoolsIsNeverPinnedButSetuptoolsWithACapitalIs) {
    EXPECT_EQ(RequirementGenerator::NO_VERSION_PACKAGES, Strings{"setuptools"});
    VersionsMap versions = {{"setuptools", "65.5.0"}, {"numpy", "1.19.2"}};
    EXPECT_EQ(entries(pinned(versions, {{"tools", {"setuptools"}}, {"g", {"numpy", "setuptools"}}})),
              (Entries{{"tools", {}}, {"g", {"numpy==1.19.2"}}, {"numpy", {"numpy==1.19.2"}}}));
    EXPECT_EQ(entries(pinned(versions, {{"g", {"Setuptools"}}}, false)), (Entries{{"g", {"Setuptools==65.5.0"}}}));
    EXPECT_EQ(failure([&] {
                  pinned({{"numpy", "1.19.2"}}, {{"g", {"Setuptools"}}});
              }),
              std::make_pair(std::string("MissingKeyError"), std::string("setuptools")));
}

TEST(PinnedGroups, AMissingVersionFailsWithTheLowerCasedName) {
    VersionsMap versions = {{"numpy", "1.19.2"}, {"PyYAML", "6.0"}};
    for (const std::string requirement : {"Missing_Pkg[x]", "PyYAML"}) {
        auto [kind, message] = failure([&] { pinned(versions, {{"ok", {"numpy"}}, {"bad", {requirement}}}); });
        EXPECT_EQ(kind, "MissingKeyError");
        EXPECT_EQ(message, requirement == "PyYAML" ? "pyyaml" : "missing-pkg");
    }
}

TEST(PinnedGroups, AGroupNamedLikeAPackageIsReplacedInPlace) {
    VersionsMap versions = {{"numpy", "1.19.2"}, {"pandas", "1.1.3"}};
    GroupRequirementsMap groups = {{"pandas", {"numpy", "pandas"}}, {"other", {"numpy"}}};
    EXPECT_EQ(entries(pinned(versions, groups)),
              (Entries{{"pandas", {"pandas==1.1.3"}}, {"other", {"numpy==1.19.2"}}, {"numpy", {"numpy==1.19.2"}}}));
}

}  // namespace
