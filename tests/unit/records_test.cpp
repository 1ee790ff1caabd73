#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors.hpp"
#include "support/log.hpp"
#include "support/path.hpp"
#include "vexor_python_dependencies/requirement_generator/generator_input.hpp"
#include "vexor_python_dependencies/requirement_generator/generator_output.hpp"
#include "vexor_python_dependencies/requirement_generator/group_input.hpp"
#include "vexor_python_dependencies/requirement_generator/group_output.hpp"
#include "vexor_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace rg = vexor_python_dependencies::requirement_generator;
namespace support = vexor_python_dependencies::support;
namespace fs = std::filesystem;
using support::log::Level;
using Strings = std::vector<std::string>;

namespace {

const std::string kPepAddress = "https://peps.python.org/pep-0685/";

std::string kebab_warning(const std::string& name) {
    return "Extra " + name + " should be using kebab-case, see " + kPepAddress;
}

// The ValidationError text of a refused construction.
template <class Make>
std::string refusal(Make make) {
    try {
        make();
    } catch (const support::ValidationError& e) {
        return e.what();
    }
    ADD_FAILURE() << "record was not refused";
    return {};
}

Strings as_list(const rg::OrderedTextSet& set) {
    return Strings(set.begin(), set.end());
}

}  // namespace

TEST(GroupInput, WarnsOncePerCheckForANameWithUnderscores) {
    struct Case {
        std::string name;
        bool warns;
    };
    for (const Case& c : std::vector<Case>{{"data_science", true},
                                           {"a_b__c_", true},  // several "_": still one warning
                                           {"data-science", false},
                                           {"Data.Science", false},
                                           {"", false},
                                           {"with space", false}}) {
        support::log::Capture capture;
        rg::GroupInput group({.requirements_path = "pinned.txt", .name = c.name, .groups = Strings{"numpy"}});
        EXPECT_EQ(group.name(), c.name);
        EXPECT_EQ(capture.lines().size(), c.warns ? 1u : 0u) << c.name;
        if (c.warns) {
            EXPECT_EQ(capture.texts(Level::warning), Strings{kebab_warning(c.name)});
        }
    }
}

TEST(GroupInput, AssigningANameChecksItAgain) {
    support::log::Capture capture;
    rg::GroupInput group({.requirements_path = "pinned.txt", .name = "base", .groups = Strings{}});
    group.assign_name("machine_learning");
    group.assign_name("machine-learning");
    group.assign_name("deep_learning");
    EXPECT_EQ(capture.texts(Level::warning),
              (Strings{kebab_warning("machine_learning"), kebab_warning("deep_learning")}));
    EXPECT_EQ(group.name(), "deep_learning");
}

TEST(GroupInput, KeepsFieldsAsGivenAndAllowsNoRoots) {
    rg::GroupInput group({.requirements_path = "setup/pinned.txt", .name = "core", .groups = Strings{}});
    EXPECT_EQ(group.requirements_path(), fs::path("setup/pinned.txt"));
    EXPECT_TRUE(group.groups().empty());
    group.assign_groups({"scipy[test]", "numpy"});
    EXPECT_EQ(group.groups(), (Strings{"scipy[test]", "numpy"}));
}

TEST(Records, MissingRequiredFieldsAreRefusedByName) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const fs::path p = "p.txt";
    const std::vector<Case> cases{
        {refusal([&] { rg::GroupInput({.name = "g", .groups = Strings{}}); }),
         "1 validation error for GroupInput: requirements_path: field required"},
        {refusal([&] { rg::GroupInput({.requirements_path = p, .groups = Strings{}}); }),
         "1 validation error for GroupInput: name: field required"},
        {refusal([&] { rg::GroupInput({.requirements_path = p, .name = "g"}); }),
         "1 validation error for GroupInput: groups: field required"},
        {refusal([&] { rg::GroupInput({}); }),
         "3 validation errors for GroupInput: requirements_path: field required; name: field required; "
         "groups: field required"},
        {refusal([&] { rg::GroupOutput({.reqs = Strings{}}); }),
         "1 validation error for GroupOutput: name: field required"},
        {refusal([&] { rg::GroupOutput({.name = "g"}); }), "1 validation error for GroupOutput: reqs: field required"},
        {refusal([&] { rg::GeneratorInput({.txt_name = "x.txt"}); }),
         "1 validation error for GeneratorInput: input_path: field required"},
        {refusal([&] { rg::GeneratorOutput({.txt_path = p, .reqs_versions_map = rg::VersionsMap{}}); }),
         "1 validation error for GeneratorOutput: input_path: field required"},
        {refusal([&] { rg::GeneratorOutput({.input_path = p, .reqs_versions_map = rg::VersionsMap{}}); }),
         "1 validation error for GeneratorOutput: txt_path: field required"},
        {refusal([&] { rg::GeneratorOutput({.input_path = p, .txt_path = p}); }),
         "1 validation error for GeneratorOutput: reqs_versions_map: field required"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(GroupOutput, ReqsKeepFirstOccurrencesInOrder) {
    EXPECT_EQ(as_list(rg::GroupOutput({.name = "g", .reqs = Strings{"b", "a", "b"}}).reqs()), (Strings{"b", "a"}));
    EXPECT_TRUE(rg::GroupOutput({.name = "g", .reqs = Strings{}}).reqs().empty());

    rg::OrderedTextSet composed{"pandas", "numpy", "python-dateutil", "six"};
    EXPECT_EQ(as_list(rg::GroupOutput({.name = "g", .reqs = composed}).reqs()), as_list(composed));
}

TEST(GroupOutput, AssignmentStoresAsGiven) {
    rg::GroupOutput group({.name = "g", .reqs = Strings{"a"}});
    group.assign_name("x_y");  // no check, so no warning either
    group.assign_reqs(rg::OrderedTextSet{"z", "y"});
    EXPECT_EQ(group.name(), "x_y");
    EXPECT_EQ(as_list(group.reqs()), (Strings{"z", "y"}));
}

TEST(GeneratorInput, OnlyInputPathGivenCarriesEveryDefault) {
    rg::GeneratorInput input({.input_path = "requirements.in"});
    EXPECT_EQ(input.output_path(), fs::path("."));
    EXPECT_EQ(input.txt_name(), "vexor_runtime_pinned_versions.txt");
    EXPECT_TRUE(input.extras_list().empty());
    EXPECT_TRUE(input.trusted_domain_list().empty());
    EXPECT_EQ(support::path_text(input.txt_path()), "vexor_runtime_pinned_versions.txt");
    EXPECT_TRUE(input.txt_path().is_relative());
}

TEST(GeneratorInput, TxtPathJoinsFolderAndName) {
    struct Case {
        std::string output_path, txt_name, txt_path;
    };
    for (const Case& c : std::vector<Case>{
             {"out", "pinned.txt", "out/pinned.txt"},
             {"out/", "pinned.txt", "out/pinned.txt"},
             {"", "pinned.txt", "pinned.txt"},
             {"./out//sub/.", "pinned.txt", "out/sub/pinned.txt"},
             {"../up", "pinned.txt", "../up/pinned.txt"},
             {"out", "/tmp/pinned.txt", "/tmp/pinned.txt"},  // an absolute name replaces the folder
             {"/srv/out", "nested/pinned.txt", "/srv/out/nested/pinned.txt"},
             {"out", "", "out"},
         }) {
        rg::GeneratorInput input({.input_path = "r.in", .output_path = c.output_path, .txt_name = c.txt_name});
        EXPECT_EQ(support::path_text(input.txt_path()), c.txt_path) << c.output_path << " + " << c.txt_name;
    }
}

TEST(GeneratorInput, EmptyOutputFolderBecomesDotAtConstructionAndAssignment) {
    rg::GeneratorInput input({.input_path = "r.in", .output_path = ""});
    EXPECT_EQ(input.output_path(), fs::path("."));
    input.assign_output_path("out");
    input.assign_txt_name("pinned.txt");
    EXPECT_EQ(support::path_text(input.txt_path()), "out/pinned.txt");
    input.assign_output_path(fs::path());
    EXPECT_EQ(input.output_path(), fs::path("."));
    EXPECT_EQ(support::path_text(input.txt_path()), "pinned.txt");
}

TEST(GeneratorInput, RecordsBuiltWithoutListsHoldTheirOwn) {
    rg::GeneratorInput first({.input_path = "a.in"});
    rg::GeneratorInput second({.input_path = "b.in"});
    first.assign_extras_list({"https://one.example/simple"});
    first.assign_trusted_domain_list({"one.example"});
    EXPECT_TRUE(second.extras_list().empty());
    EXPECT_TRUE(second.trusted_domain_list().empty());
    EXPECT_TRUE(rg::GeneratorInput({.input_path = "c.in"}).extras_list().empty());
}

TEST(GeneratorOutput, CarriesItsFields) {
    rg::VersionsMap versions{{"numpy", "1.19.2"}, {"pandas", "1.1.3"}};
    rg::GeneratorOutput output({.input_path = "r.in", .txt_path = "out/pinned.txt", .reqs_versions_map = versions});
    EXPECT_EQ(output.txt_path(), fs::path("out/pinned.txt"));
    EXPECT_EQ(output.reqs_versions_map(), versions);
    EXPECT_EQ(output.reqs_versions_map().begin()->first, "numpy");
}

// A credentialed extra index URL travels unchanged to the compile command, but
// nothing these records and the renderer write shows its password.
TEST(Secrets, PasswordOfAnIndexUrlNeverReachesAMessage) {
    const std::string password = "s3cr3t-Pa55";
    const std::string url = "https://builder:" + password + "@pypi.example.internal/repository/pypi-all/simple";
    support::log::Capture capture;

    const std::string refused = refusal([&] { rg::GeneratorInput({.extras_list = Strings{url}}); });
    EXPECT_NE(refused.find("input_path"), std::string::npos);
    EXPECT_EQ(refused.find(password), std::string::npos);

    rg::GeneratorInput input({.input_path = "r.in", .extras_list = Strings{url}});
    EXPECT_EQ(input.extras_list(), Strings{url});
    const Strings args = rg::RequirementGenerator::generated_pip_compile_config(input);
    EXPECT_EQ(args.at(args.size() - 1), url);

    // A group name is shown in its warning; a URL in it is shown masked.
    rg::GroupInput group({.requirements_path = "p.txt", .name = url + "_x", .groups = Strings{}});
    EXPECT_EQ(group.name(), url + "_x");
    EXPECT_EQ(capture.texts(Level::warning),
              Strings{kebab_warning("https://builder:****@pypi.example.internal/repository/pypi-all/simple_x")});
    for (const auto& [level, text] : capture.lines()) EXPECT_EQ(text.find(password), std::string::npos) << text;
}
