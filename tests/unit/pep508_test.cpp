// The PEP 508 layer: oracle rows that cannot pass through the line-based
// probe (their input holds a line break), requirements files, the extras a
// marker compares, and the failure messages.
#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "python_env/pep508.hpp"
#include "support/secrets.hpp"

namespace pe = vexor_python_dependencies::python_env;
using nlohmann::json;
using Strings = std::vector<std::string>;

namespace {

std::vector<json> rows_with_line_breaks(const std::string& file, const std::string& field) {
    std::ifstream in(std::string(VPD_SOURCE_DIR) + "/tests/fixtures/oracle/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::vector<json> rows;
    std::string line;
    while (std::getline(in, line)) {
        json row = json::parse(line);
        const std::string text = row[field];
        if (text.find_first_of("\r\n") != std::string::npos) rows.push_back(std::move(row));
    }
    EXPECT_FALSE(rows.empty()) << file;
    return rows;
}

pe::MarkerEnvironment linux_environment() {
    return {{"implementation_name", "cpython"},
            {"implementation_version", "3.11.2"},
            {"os_name", "posix"},
            {"platform_machine", "x86_64"},
            {"platform_release", "6.1.0"},
            {"platform_system", "Linux"},
            {"platform_version", "#1 SMP"},
            {"python_full_version", "3.11.2"},
            {"platform_python_implementation", "CPython"},
            {"python_version", "3.11"},
            {"sys_platform", "linux"}};
}

}  // namespace

TEST(Pep508Oracle, RowsHoldingLineBreaks) {
    for (const json& row : rows_with_line_breaks("requirements.jsonl", "input")) {
        const std::string input = row["input"];
        SCOPED_TRACE(row.dump());
        if (row["kind"] == "marker") {
            if (!row["ok"].get<bool>()) {
                EXPECT_THROW(pe::parse_marker(input), pe::InvalidMarker);
                continue;
            }
            EXPECT_EQ(pe::parse_marker(input).to_string(), row["canonical"]);
            continue;
        }
        if (!row["ok"].get<bool>()) {
            EXPECT_THROW(pe::parse_requirement(input), pe::InvalidRequirement);
            continue;
        }
        const pe::Requirement r = pe::parse_requirement(input);
        EXPECT_EQ(r.to_string(), row["canonical"]);
        EXPECT_EQ(r.name, row["name"]);
        EXPECT_EQ(r.specifier, row["specifier"]);
    }
    for (const json& row : rows_with_line_breaks("markers.jsonl", "marker")) {
        SCOPED_TRACE(row.dump());
        // Set-valued variables (of lock files) are not evaluated by the tool.
        const auto& variables = row["environment"];
        if (std::any_of(variables.begin(), variables.end(), [](const json& value) { return value.is_object(); }))
            continue;
        pe::MarkerEnvironment environment;
        for (const auto& [key, value] : variables.items())
            if (value.is_string()) environment[key] = value.get<std::string>();
        const auto evaluate = [&] { return pe::parse_marker(row["marker"].get<std::string>()).evaluate(environment); };
        if (row["error"].get<bool>())
            EXPECT_THROW(evaluate(), vexor_python_dependencies::support::InvalidValueError);
        else
            EXPECT_EQ(evaluate(), row["result"].get<bool>());
    }
}

TEST(Pep508, RequirementsFileSkipsBlankAndCommentLinesAndJoinsContinuations) {
    const std::string text =
        "# pinned\n"
        "\n"
        "  numpy==1.19.2  # the array library\n"
        "pandas>=1.\\\n"
        "# a comment between the halves\n"
        "0 ; python_version >= \"3.8\"\n"
        "requests[socks]==2.31.0\r\n"
        "six \\\n";
    Strings texts;
    for (const pe::Requirement& r : pe::parse_requirements(text, "reqs.txt")) texts.push_back(r.to_string());
    EXPECT_EQ(texts,
              (Strings{"numpy==1.19.2", "pandas>=1.0; python_version >= \"3.8\"", "requests[socks]==2.31.0", "six"}));
}

TEST(Pep508, RequirementsFileErrorsNameTheSourceAndLine) {
    struct Case {
        std::string text, message_start;
    };
    for (const Case& c : std::vector<Case>{
             {"numpy==1.0\n\n-e .\n", "reqs.txt:3: Expected package name at the start of dependency specifier"},
             {"a==1 \\\n--hash=sha256:00\n", "reqs.txt:1: Expected"},
             {"a==1\nb==2 --hash=sha256:00\n", "reqs.txt:2: Expected comma (within version specifier), semicolon"},
         }) {
        SCOPED_TRACE(c.text);
        try {
            pe::parse_requirements(c.text, "reqs.txt");
            ADD_FAILURE() << "accepted";
        } catch (const pe::InvalidRequirement& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message_start)) << e.what();
        }
    }
}

TEST(Pep508, FailuresNameTheColumnAndTheTextWhole) {
    try {
        pe::parse_requirement("name bad");
        ADD_FAILURE() << "accepted";
    } catch (const pe::InvalidRequirement& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Expected semicolon (after name with no version specifier) or end at column 6 in 'name bad'");
    }
    try {
        pe::parse_requirement("pkg @ https://user:s3cret@host/pkg.whl extra");
        ADD_FAILURE() << "accepted";
    } catch (const pe::InvalidRequirement& e) {
        // The parser quotes the text as it stands; passwords are masked only
        // where lines leave the tool.
        EXPECT_NE(e.message().find("'pkg @ https://user:s3cret@host/pkg.whl extra'"), std::string::npos) << e.message();
        EXPECT_EQ(vexor_python_dependencies::support::mask_url_passwords(e.message()).find("s3cret"),
                  std::string::npos);
    }
    // The text is quoted as Python's repr() quotes it.
    try {
        pe::parse_requirement("name\x0b\t");
        ADD_FAILURE() << "accepted";
    } catch (const pe::InvalidRequirement& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Expected semicolon (after name with no version specifier) or end at column 5 in 'name\\x0b\\t'");
    }
    EXPECT_THROW(pe::parse_requirement("caf\xC3"), pe::InvalidRequirement);
    EXPECT_THROW(pe::parse_marker("os_name == '\xFF'"), pe::InvalidMarker);
}

TEST(Pep508, ComparedExtrasInOrderOnceEachEitherOperandOrder) {
    struct Case {
        std::string marker;
        Strings extras;
    };
    for (const Case& c : std::vector<Case>{
             {"extra == \"test\"", {"test"}},
             {"python_version >= \"3.8\" and extra == \"Dev_Tools\"", {"dev-tools"}},
             {"extra == \"a\" or extra == \"b\"", {"a", "b"}},
             {"extra == \"test\" and sys_platform == \"linux\"", {"test"}},
             {"\"docs\" == extra or (extra == \"test\" and extra == \"docs\")", {"docs", "test"}},
             {"extra != \"a\" or extra in \"b\" or \"c\" in extra", {}},
             {"sys_platform == \"win32\"", {}},
         }) {
        SCOPED_TRACE(c.marker);
        EXPECT_EQ(pe::parse_marker(c.marker).compared_extras(), c.extras);
    }
}

TEST(Pep508, EvaluationWithAndWithoutExtra) {
    pe::MarkerEnvironment environment = linux_environment();
    const pe::Marker test = pe::parse_marker("extra == 'Test_Suite' and python_version >= '3.8'");
    EXPECT_FALSE(test.evaluate(environment));
    environment["extra"] = "test.suite";
    EXPECT_TRUE(test.evaluate(environment));
    // Undefined variables fail even where the outcome is already known.
    EXPECT_THROW(pe::parse_marker("os_name == 'posix' or 'x' in extras").evaluate(environment),
                 pe::UndefinedEnvironmentName);
    EXPECT_THROW(pe::parse_marker("os_name ~= 'posix'").evaluate(environment), pe::UndefinedComparison);
}

TEST(Pep508, DeepNestingIsRefusedNotACrash) {
    const auto nested = [](int depth) { return std::string(depth, '(') + "os_name == 'a'" + std::string(depth, ')'); };
    const pe::Marker deep = pe::parse_marker(nested(400));
    EXPECT_EQ(deep.to_string(), "os_name == \"a\"");
    EXPECT_FALSE(deep.evaluate(linux_environment()));
    EXPECT_THROW(pe::parse_marker(nested(401)), pe::InvalidMarker);
    EXPECT_THROW(pe::parse_requirement("pkg; " + nested(100000)), pe::InvalidRequirement);
}

TEST(Pep508, ValueWithBothQuotesHasNoTextForm) {
    const pe::Requirement r = pe::parse_requirement("pkg; os_name == '\\x22\\x27'");
    EXPECT_EQ(r.name, "pkg");
    EXPECT_THROW(r.to_string(), vexor_python_dependencies::support::InvalidValueError);
}

TEST(Pep508, CanonicalNameLowersLikePython) {
    EXPECT_EQ(pe::canonicalize_name("Foo.Bar__Baz--Qux"), "foo-bar-baz-qux");
    EXPECT_EQ(pe::canonicalize_name("_x_"), "-x-");
    EXPECT_EQ(pe::canonicalize_name("\xC3\x84rger"), "\xC3\xA4rger");          // Ärger
    EXPECT_EQ(pe::canonicalize_name("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // ΟΣ: final sigma
    EXPECT_EQ(pe::canonicalize_name("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");  // ΣΟ
    EXPECT_EQ(pe::canonicalize_name("\xC4\xB0"), "i\xCC\x87");                 // İ
}
