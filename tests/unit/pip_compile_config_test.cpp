#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_argument_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_config_processor.hpp"
#include "vexor_python_dependencies/requirement_generator/cli_config_processor/pip_compile_property_config_element.hpp"
#include "vexor_python_dependencies/requirement_generator/generator_input.hpp"
#include "vexor_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace rg = vexor_python_dependencies::requirement_generator;
namespace ccp = vexor_python_dependencies::requirement_generator::cli_config_processor;
namespace support = vexor_python_dependencies::support;
using K = ccp::PipCompileSupportedConfig;
using Strings = std::vector<std::string>;

namespace {

ccp::PipCompilePropertyConfigElement option(K key) {
    return ccp::PipCompilePropertyConfigElement({.key = key});
}
ccp::PipCompileArgumentConfigElement argument(K key, std::string value) {
    return ccp::PipCompileArgumentConfigElement({.key = key, .value = std::move(value)});
}
Strings render(const std::vector<ccp::CliConfigElement>& config) {
    return ccp::PipCompileConfigProcessor::process_config(config);
}

const Strings kFixedHead{"--resolver=backtracking",
                         "-q",
                         "--no-annotate",
                         "--no-header",
                         "--no-emit-find-links",
                         "--no-emit-index-url",
                         "--no-emit-options",
                         "--no-emit-trusted-host",
                         "--output-file"};

// The whole list for an input file and a pinned file, before indexes and hosts.
Strings expected_list(const std::string& input, const std::string& txt) {
    Strings words{input};
    words.insert(words.end(), kFixedHead.begin(), kFixedHead.end());
    words.push_back(txt);
    return words;
}

}  // namespace

TEST(PipCompileSupportedConfig, MembersAndTextsInOrder) {
    struct Member {
        K key;
        std::string text;
    };
    const std::vector<Member> members{
        {K::QUIET, "-q"},
        {K::NO_ANNOTATE, "--no-annotate"},
        {K::NO_HEADER, "--no-header"},
        {K::NO_EMIT_FIND_LINKS, "--no-emit-find-links"},
        {K::NO_EMIT_INDEX_URL, "--no-emit-index-url"},
        {K::NO_EMIT_OPTIONS, "--no-emit-options"},
        {K::NO_EMIT_TRUSTED_HOST, "--no-emit-trusted-host"},
        {K::STRIP_EXTRAS, "--strip-extras"},
        {K::OUTPUT_FILE, "--output-file"},
        {K::INDEX_URL, "--index-url"},
        {K::EXTRA_INDEX_URL, "--extra-index-url"},
        {K::TRUSTED_HOST, "--trusted-host"},
    };
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(members[i].key), i);
        EXPECT_EQ(ccp::value_of(members[i].key), members[i].text);
    }
    EXPECT_THROW(ccp::value_of(static_cast<K>(members.size())), support::InvalidValueError);
    EXPECT_EQ(ccp::value_of(ccp::CliConfigType::OPTION), "OPTION");
    EXPECT_EQ(ccp::value_of(ccp::CliConfigType::ARGUMENT), "ARGUMENT");
}

TEST(ProcessConfig, OptionsFirstThenArgumentsEachInGivenOrder) {
    struct Case {
        std::string label;
        std::vector<ccp::CliConfigElement> config;
        Strings words;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"options only", {option(K::NO_HEADER), option(K::QUIET)}, {"--no-header", "-q"}},
        {"arguments only",
         {argument(K::TRUSTED_HOST, "h1"), argument(K::OUTPUT_FILE, "o.txt")},
         {"--trusted-host", "h1", "--output-file", "o.txt"}},
        {"interleaved",
         {argument(K::OUTPUT_FILE, "out/pinned.txt"), option(K::QUIET), argument(K::TRUSTED_HOST, "pypi.example"),
          option(K::NO_HEADER)},
         {"-q", "--no-header", "--output-file", "out/pinned.txt", "--trusted-host", "pypi.example"}},
        {"repeats render twice",
         {option(K::QUIET), argument(K::TRUSTED_HOST, "h"), option(K::QUIET), argument(K::TRUSTED_HOST, "h")},
         {"-q", "-q", "--trusted-host", "h", "--trusted-host", "h"}},
        {"empty and untrimmed values",
         {argument(K::INDEX_URL, ""), argument(K::TRUSTED_HOST, " h ")},
         {"--index-url", "", "--trusted-host", " h "}},
    };
    for (const Case& c : cases) EXPECT_EQ(render(c.config), c.words) << c.label;
}

TEST(ProcessConfig, PartitionsByTypeAloneAndRefusesAnyOtherKind) {
    auto as_option = argument(K::OUTPUT_FILE, "o.txt");
    as_option.type = ccp::CliConfigType::OPTION;
    EXPECT_EQ(render({option(K::QUIET), argument(K::TRUSTED_HOST, "h"), as_option}),
              (Strings{"-q", "--output-file", "o.txt", "--trusted-host", "h"}));

    auto neither = option(K::NO_HEADER);
    neither.type = static_cast<ccp::CliConfigType>(2);  // no such kind exists in the tool
    try {
        render({option(K::QUIET), neither, argument(K::TRUSTED_HOST, "h")});
        FAIL() << "an element of neither kind was rendered";
    } catch (const support::GeneralError& e) {
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(Elements, KindsAndMissingFields) {
    EXPECT_EQ(option(K::QUIET).get_type(), ccp::CliConfigType::OPTION);
    EXPECT_EQ(argument(K::OUTPUT_FILE, "x").get_type(), ccp::CliConfigType::ARGUMENT);
    EXPECT_EQ(option(K::QUIET).key, "-q");
    EXPECT_EQ(argument(K::OUTPUT_FILE, "x").value, "x");

    struct Case {
        std::string what;
        std::string message;
    };
    auto refusal = [](auto make) -> std::string {
        try {
            make();
        } catch (const support::ValidationError& e) {
            return e.what();
        }
        return "not refused";
    };
    for (const Case& c : std::vector<Case>{
             {refusal([] { ccp::PipCompilePropertyConfigElement({}); }),
              "1 validation error for PipCompilePropertyConfigElement: key: field required"},
             {refusal([] { ccp::PipCompileArgumentConfigElement({.key = K::TRUSTED_HOST}); }),
              "1 validation error for PipCompileArgumentConfigElement: value: field required"},
             {refusal([] { ccp::PipCompileArgumentConfigElement({}); }),
              "2 validation errors for PipCompileArgumentConfigElement: key: field required; value: field required"},
         })
        EXPECT_EQ(c.what, c.message);
}

TEST(Elements, CompileElementDefaultsToAnOptionAndNeedsAKey) {
    const ccp::PipCompileConfigElement element({.key = K::STRIP_EXTRAS});
    EXPECT_EQ(element.get_type(), ccp::CliConfigType::OPTION);
    EXPECT_EQ(element.get_value(), Strings{"--strip-extras"});
    EXPECT_EQ(ccp::PipCompileConfigElement({.type = ccp::CliConfigType::ARGUMENT, .key = K::QUIET}).get_type(),
              ccp::CliConfigType::ARGUMENT);
    EXPECT_THROW(ccp::PipCompileConfigElement({}), support::ValidationError);
}

TEST(GeneratedPipCompileConfig, DefaultsGiveElevenWords) {
    const rg::GeneratorInput input({.input_path = "requirements.in"});
    const Strings args = rg::RequirementGenerator::generated_pip_compile_config(input);
    EXPECT_EQ(args, expected_list("requirements.in", "vexor_runtime_pinned_versions.txt"));
    EXPECT_EQ(args.size(), 11u);
    EXPECT_EQ(rg::RequirementGenerator::generated_pip_compile_config(input), args);
}

TEST(GeneratedPipCompileConfig, IndexesThenHostsUnchangedAndInOrder) {
    struct Case {
        std::string label;
        Strings extras, hosts, tail;
    };
    const std::string credentialed = "https://user:pa%40ss@pypi.example.internal/repository/pypi-all/simple";
    for (const Case& c : std::vector<Case>{
             {"two indexes, one host",
              {"https://b.example/simple", "https://a.example/simple"},
              {"a.example"},
              {"--extra-index-url", "https://b.example/simple", "--extra-index-url", "https://a.example/simple",
               "--trusted-host", "a.example"}},
             {"duplicates and empty entries",
              {"https://a.example/simple", "https://a.example/simple", ""},
              {"", "h"},
              {"--extra-index-url", "https://a.example/simple", "--extra-index-url", "https://a.example/simple",
               "--extra-index-url", "", "--trusted-host", "", "--trusted-host", "h"}},
             {"user information kept", {credentialed}, {}, {"--extra-index-url", credentialed}},
         }) {
        const rg::GeneratorInput input({.input_path = "r.in", .extras_list = c.extras, .trusted_domain_list = c.hosts});
        Strings expected = expected_list("r.in", "vexor_runtime_pinned_versions.txt");
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(rg::RequirementGenerator::generated_pip_compile_config(input), expected) << c.label;
    }
    const rg::GeneratorInput seventeen({.input_path = "r.in",
                                        .extras_list = Strings{"https://1.example", "https://2.example"},
                                        .trusted_domain_list = Strings{"1.example"}});
    EXPECT_EQ(rg::RequirementGenerator::generated_pip_compile_config(seventeen).size(), 17u);
}

TEST(GeneratedPipCompileConfig, PathsInTheirNormalisedTextForm) {
    struct Case {
        std::string input_path, output_path, txt_name, input_word, txt_word;
    };
    for (const Case& c : std::vector<Case>{
             {"./requirements.in", ".", "vexor_runtime_pinned_versions.txt", "requirements.in",
              "vexor_runtime_pinned_versions.txt"},
             {"runtime//requirements.in", "out/", "pinned.txt", "runtime/requirements.in", "out/pinned.txt"},
             {"../r.in", "", "pinned.txt", "../r.in", "pinned.txt"},
             {"/abs/r.in", "out", "/tmp/pinned.txt", "/abs/r.in", "/tmp/pinned.txt"},
         }) {
        const rg::GeneratorInput input(
            {.input_path = c.input_path, .output_path = c.output_path, .txt_name = c.txt_name});
        EXPECT_EQ(rg::RequirementGenerator::generated_pip_compile_config(input),
                  expected_list(c.input_word, c.txt_word))
            << c.input_path << " " << c.output_path << " " << c.txt_name;
    }
}

TEST(RequirementGenerator, NoVersionPackagesIsSetuptoolsAlone) {
    EXPECT_EQ(rg::RequirementGenerator::NO_VERSION_PACKAGES, Strings{"setuptools"});
}
