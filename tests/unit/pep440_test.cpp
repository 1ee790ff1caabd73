// Every row of packaging's own version and specifier cases
// (tests/fixtures/oracle/versions.jsonl) against our PEP 440 layer.
#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "python_env/pep440.hpp"

namespace pe = vexor_python_dependencies::python_env;
using nlohmann::json;

namespace {

std::vector<json> oracle_rows(const std::string& kind) {
    std::ifstream file(std::string(VPD_SOURCE_DIR) + "/tests/fixtures/oracle/versions.jsonl");
    EXPECT_TRUE(file.good()) << "oracle file missing";
    std::vector<json> rows;
    std::string line;
    while (std::getline(file, line)) {
        json row = json::parse(line);
        if (row["kind"] == kind) rows.push_back(std::move(row));
    }
    EXPECT_FALSE(rows.empty()) << kind;
    return rows;
}

// Our digit strings as JSON numbers, to compare with the oracle's numbers.
json number(const std::string& digits) {
    return json::parse(digits);
}
json optional_number(const std::optional<std::string>& digits) {
    return digits ? number(*digits) : json(nullptr);
}

bool starts_with(const json& value, const std::string& prefix) {
    return value.is_string() && value.get<std::string>().starts_with(prefix);
}

}  // namespace

TEST(Pep440Oracle, VersionsParseNormaliseAndExposeTheirParts) {
    for (const json& row : oracle_rows("version")) {
        const std::string input = row["input"];
        SCOPED_TRACE(input);
        if (starts_with(row["error"], "ValueError")) {
            EXPECT_THROW(pe::Version::try_parse(input), pe::VersionNumberTooLong);
            continue;
        }
        const std::optional<pe::Version> v = pe::Version::try_parse(input);
        ASSERT_EQ(v.has_value(), row["valid"].get<bool>());
        if (!v) {
            // packaging's message, quoting the text as Python's repr() does.
            const std::string error = row["error"];
            const std::string kind = "InvalidVersion: ";
            ASSERT_TRUE(error.starts_with(kind)) << error;
            try {
                pe::Version::parse(input);
                ADD_FAILURE() << "accepted";
            } catch (const pe::InvalidVersion& e) {
                EXPECT_EQ(e.message(), error.substr(kind.size()));
            }
            continue;
        }
        EXPECT_EQ(v->canonical_text(), row["canonicalize_version"]);
        EXPECT_EQ(v->canonical_text(false), row["canonicalize_version_keep_zeros"]);
        EXPECT_EQ(v->to_string(), row["normalized"]);
        EXPECT_EQ(v->public_text(), row["public"]);
        EXPECT_EQ(v->base_text(), row["base_version"]);
        EXPECT_EQ(number(v->epoch()), row["epoch"]);
        json release = json::array();
        for (const std::string& part : v->release()) release.push_back(number(part));
        EXPECT_EQ(release, row["release"]);
        EXPECT_EQ(v->pre() ? json::array({v->pre()->first, number(v->pre()->second)}) : json(nullptr), row["pre"]);
        EXPECT_EQ(optional_number(v->post()), row["post"]);
        EXPECT_EQ(optional_number(v->dev()), row["dev"]);
        EXPECT_EQ(v->local() ? json(*v->local()) : json(nullptr), row["local"]);
        EXPECT_EQ(v->is_prerelease(), row["is_prerelease"]);
        EXPECT_EQ(v->post().has_value(), row["is_postrelease"]);
        EXPECT_EQ(v->dev().has_value(), row["is_devrelease"]);
    }
}

TEST(Pep440Oracle, VersionPairsCompareInPep440Order) {
    for (const json& row : oracle_rows("pair")) {
        SCOPED_TRACE(row.dump());
        const pe::Version a = pe::Version::parse(row["a"].get<std::string>());
        const pe::Version b = pe::Version::parse(row["b"].get<std::string>());
        const auto order = a <=> b;
        const int cmp = order < 0 ? -1 : (order > 0 ? 1 : 0);
        EXPECT_EQ(cmp, row["cmp"]);
        EXPECT_EQ(a == b, cmp == 0);
    }
}

// Marker evaluation asks whether a version lies in one specifier with
// pre-releases admitted: the rows' prereleases_true. A set holds a version when
// each of its specifiers does.
TEST(Pep440Oracle, SpecifiersContainWhatPackagingSays) {
    for (const json& row : oracle_rows("specifier")) {
        SCOPED_TRACE(row.dump().substr(0, 300));
        const std::string spec = row["spec"];
        const std::string item = row["item"];
        const bool is_set = row["cls"] == "SpecifierSet";
        EXPECT_EQ(is_set ? pe::SpecifierSet(spec).to_string() : pe::Specifier(spec).to_string(), row["str"]);
        const auto contains = [&] {
            if (!is_set) return pe::Specifier(spec).contains(item);
            const pe::SpecifierSet set(spec);
            return std::all_of(set.specifiers().begin(), set.specifiers().end(),
                               [&](const pe::Specifier& s) { return s.contains(item); });
        };
        // A recorded result wins; no result means packaging raised.
        const json& expected = row["prereleases_true"];
        if (expected.is_null())
            EXPECT_THROW(contains(), vexor_python_dependencies::support::InvalidValueError);
        else
            EXPECT_EQ(contains(), expected.get<bool>());
    }
}

TEST(Pep440, InvalidSpecifiersAreRefusedWithTheirText) {
    for (const char* text : {"", "1.0", "=>1.0", "~=1", "==1.0.*.post1", ">=1.0+local", "<1.*", "lolwat"}) {
        SCOPED_TRACE(text);
        try {
            pe::Specifier{text};
            ADD_FAILURE() << "accepted";
        } catch (const pe::InvalidSpecifier& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid specifier: '") + text + "'");
        }
    }
}

TEST(Pep440, MessagesQuoteTheTextAsPythonsRepr) {
    struct Case {
        std::string text, message;
    };
    for (const Case& c : std::vector<Case>{
             {"1\t2", "Invalid version: '1\\t2'"},
             {"it's", "Invalid version: \"it's\""},
             {"1\x0bx", "Invalid version: '1\\x0bx'"},
         }) {
        try {
            pe::Version::parse(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const pe::InvalidVersion& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    try {
        pe::Specifier(">=1\nx");
        ADD_FAILURE() << "accepted";
    } catch (const pe::InvalidSpecifier& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid specifier: '>=1\\nx'");
    }
}

TEST(Pep440, NumbersBeyondSixtyFourBitsOrderNumerically) {
    const pe::Version big = pe::Version::parse("1.99999999999999999999999999");
    const pe::Version bigger = pe::Version::parse("1.100000000000000000000000000");
    EXPECT_LT(big, bigger);
    EXPECT_TRUE(pe::Specifier("~=1.99999999999999999999999999").contains("1.999999999999999999999999999"));
    EXPECT_FALSE(pe::Specifier(">99999999999999999999").contains("99999999999999999999.post1"));
    EXPECT_TRUE(pe::Specifier("==99999999999999999999.*").contains("99999999999999999999.5"));
}
