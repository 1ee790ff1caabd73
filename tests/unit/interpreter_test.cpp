/*
 * Tests how a Python interpreter is chosen from the settings and how its description of its own
 * environment is read. Programs gives each test a temporary folder: script writes executable shell
 * scripts there to pose as interpreters, and message_of turns a failed find_interpreter call into
 * its error text. The fake interpreters print a hex-encoded answer between begin and end marks.
 * The tests check that this answer is found amid other output, that failures and old versions
 * raise GeneralError with fixed wording, and that the search and the run each happen once. Two
 * tests use a real virtual environment's interpreter when one exists and skip otherwise.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "python_env/interpreter.hpp"
#include "support/errors.hpp"
#include "support/process.hpp"
#include "temp_folder.hpp"

namespace pe = vexor_python_dependencies::python_env;
namespace fs = std::filesystem;
using vexor_python_dependencies::support::GeneralError;

namespace {

class Programs : public test_temp::TempFolderTest {
protected:
    // An executable shell script at `relative`.
    std::string script(const std::string& relative, const std::string& body) {
        // The shebang line makes the file runnable as a program once owner_all grants execute
        // permission.
        fs::path path = write(relative, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    // Returns the GeneralError's message, or "found" when nothing is thrown, so each case compares
    // one string.
    std::string message_of(const std::optional<std::string>& vexor_python, const std::optional<std::string>& venv,
                           const std::optional<std::string>& path) {
        try {
            pe::find_interpreter(vexor_python, venv, path);
        } catch (const GeneralError& e) {
            return e.what();
        }
        return "found";
    }
};

}  // namespace

TEST_F(Programs, FoundInTheSettingsOrder) {
    std::string chosen = script("chosen/python", "");
    script("venv/bin/python", "");
    script("both/python3", "");
    script("both/python", "");
    script("only/python", "");
    const std::string venv = (root_ / "venv").string();
    const std::string both = (root_ / "both").string(), only = (root_ / "only").string();

    // Settings are tried in order: VEXOR_PYTHON, then VIRTUAL_ENV's bin/python, then python3 and
    // python along the PATH string given.
    EXPECT_EQ(pe::find_interpreter(chosen, venv, both), chosen);
    EXPECT_EQ(pe::find_interpreter(std::nullopt, venv, both), venv + "/bin/python");
    EXPECT_EQ(pe::find_interpreter(std::string(""), std::string(""), both), "python3");  // empty counts as unset
    // The first PATH folder does not exist and is passed over; only holds python, not python3, and
    // the bare name is returned rather than a full path.
    EXPECT_EQ(pe::find_interpreter(std::nullopt, std::nullopt, (root_ / "none").string() + ":" + only), "python");
    // A name in VEXOR_PYTHON is looked up on PATH and kept as given.
    EXPECT_EQ(pe::find_interpreter(std::string("python3"), std::nullopt, both), "python3");
}

TEST_F(Programs, NoneFoundSaysWhatWasTried) {
    // venv holds bin/python.txt, not bin/python, and plain exists but is not executable, so
    // neither counts as found.
    script("venv/bin/python.txt", "");
    fs::path plain = write("plain", "not executable");
    const std::string venv = (root_ / "venv").string();
    // The message names only the VEXOR_PYTHON value even though VIRTUAL_ENV is also given.
    EXPECT_EQ(message_of(plain.string(), venv, std::nullopt),
              "No Python interpreter found (tried VEXOR_PYTHON=" + plain.string() + ")");
    EXPECT_EQ(message_of(std::nullopt, venv, std::nullopt),
              "No Python interpreter found (tried " + venv + "/bin/python of VIRTUAL_ENV)");
    EXPECT_EQ(message_of(std::nullopt, std::nullopt, root_.string()),
              "No Python interpreter found (tried python3 and python on PATH)");
}

namespace {

// What a fake interpreter prints as its answer: `path` and `prefix` as the hex
// the query writes.
std::string answer_of(const std::string& path, const std::string& prefix = "2f70") {
    // The answer is a JSON object between the marks; the \\n escapes stay for printf in the script
    // to turn into line ends. path is spliced in as given, so callers pass hex strings already
    // quoted.
    return "\\n@@vexor-python-env:begin@@{\"path\": [" + path + "], \"prefix\": \"" + prefix +
           "\", \"base_prefix\": \"2f62\", \"marker_environment\": {\"sys_platform\": \"6c696e7578\", "
           "\"python_version\": \"332e3131\"}}@@vexor-python-env:end@@\\n";
}

}  // namespace

TEST_F(Programs, AnswerReadBetweenItsMarksWhateverSurroundsIt) {
    // 2f6121c3 is "/a!" then a byte that is not UTF-8: it must survive.
    const std::string answer = answer_of("\"2f78\", \"2f6121c3\"");
    struct Case {
        std::string name, body;
    };
    // The answer between a begin mark and its end mark must be read whether text comes before it
    // (even a lone begin mark), text follows it (even an unterminated second answer), or the
    // script then fails or is killed.
    for (const Case& c : std::vector<Case>{
             {"alone", "printf '" + answer + "'"},
             {"after start-up output, marks included",
              "printf 'a .pth file printed this\\n@@vexor-python-env:begin@@nope\\n'; printf '" + answer + "'"},
             {"before exit output", "printf '" + answer + "'; printf 'an atexit function printed this\\n'"},
             {"before exit output that opens another answer",
              "printf '" + answer + "'; printf '\\n@@vexor-python-env:begin@@{\"path\": 1'"},
             {"then a failing exit status", "printf '" + answer + "'; exit 3"},
             {"then a signal", "printf '" + answer + "'; kill -9 $$"},
         }) {
        std::string fake = script("fake/python", c.body);
        auto info = pe::Interpreter(fake).info();
        EXPECT_EQ(info.program, fake) << c.name;
        ASSERT_EQ(info.path.size(), 2u) << c.name;
        EXPECT_EQ(info.path[0], fs::path("/x")) << c.name;
        // The byte that is not UTF-8 is kept in the path's native string, so entries keep their
        // raw bytes.
        EXPECT_EQ(info.path[1].native(), std::string("/a!\xC3")) << c.name;
        EXPECT_EQ(info.prefix, fs::path("/p")) << c.name;
        EXPECT_EQ(info.base_prefix, fs::path("/b")) << c.name;
        EXPECT_EQ(info.marker_environment,
                  (std::map<std::string, std::string>{{"python_version", "3.11"}, {"sys_platform", "linux"}}))
            << c.name;
    }
}

TEST_F(Programs, FailingSilentOrTooOldInterpreterIsAnError) {
    const std::string begin = "\\n@@vexor-python-env:begin@@", end = "@@vexor-python-env:end@@";
    struct Case {
        std::string body, message;
    };
    // The wording separates four groups. A failing status or signal with no complete answer is a
    // failure. Exit 0 with no answer, an unterminated one, or an end mark before the begin gives
    // no description. Wrong types or non-hex values are unreadable. A named unsupported version is
    // reported with the oldest supported one.
    for (const Case& c : std::vector<Case>{
             {"exit 3", " failed to describe its environment (exit status 3)"},
             {"kill -9 $$", " failed to describe its environment (signal 9)"},
             {"printf '" + begin + "{\"path\": []'; exit 1", " failed to describe its environment (exit status 1)"},
             {"echo hello", " gave no description of its environment"},
             {"printf '" + begin + "{\"path\": [], \"prefix\": \"\"'", " gave no description of its environment"},
             {"printf '" + end + begin + "{}'", " gave no description of its environment"},
             {"printf '" + begin + "{\"path\": 1}" + end + "'", " described its environment unreadably"},
             {"printf '" + begin +
                  "{\"path\": [\"zz\"], \"prefix\": \"\", \"base_prefix\": \"\", "
                  "\"marker_environment\": {}}" +
                  end + "'",
              " described its environment unreadably"},
             {"printf '" + begin + "{\"unsupported_version\": \"3.6.15\", \"oldest_version\": \"3.7\"}" + end + "'",
              " is Python 3.6.15; the oldest Python this tool reads is 3.7"},
             {"printf '" + begin + "{\"unsupported_version\": 3}" + end + "'", " described its environment unreadably"},
         }) {
        std::string fake = script("fake/python", c.body);
        try {
            pe::Interpreter(fake).info();
            ADD_FAILURE() << c.body;
        } catch (const GeneralError& e) {
            // Only the message's start is checked: the fixed opening, the script's path, then the
            // case's wording.
            EXPECT_EQ(std::string(e.what()).rfind("The Python interpreter " + fake + c.message, 0), 0u)
                << c.body << "\n"
                << e.what();
        }
    }
}

TEST_F(Programs, FoundWhenFirstNeededAndAskedOnce) {
    // Made from the settings, it looks for nothing until its program is needed:
    // what a command does before that fails without it.
    const pe::Interpreter missing(std::nullopt, std::nullopt, root_.string());
    for (int i = 0; i < 2; ++i) {
        try {
            missing.program();
            ADD_FAILURE() << "found";
        } catch (const GeneralError& e) {
            EXPECT_STREQ(e.what(), "No Python interpreter found (tried python3 and python on PATH)");
        }
    }
    // However often its answer is needed, and whether it was begun early or
    // not, the interpreter is asked once.
    const fs::path runs = root_ / "runs";
    const std::string fake =
        script("fake/python", "echo run >> '" + runs.string() + "'; printf '" + answer_of("\"2f78\"") + "'");
    // begun covers calling begin_query once or twice before info(); a further begin_query after
    // info() must not run the script again, and the runs file must hold exactly one "run" line
    // either way.
    for (bool begun : {false, true}) {
        fs::remove(runs);
        const pe::Interpreter interpreter(fake, std::nullopt, std::nullopt);
        EXPECT_EQ(interpreter.program(), fake);
        if (begun) interpreter.begin_query();
        interpreter.begin_query();
        const pe::InterpreterInfo& info = interpreter.info();
        EXPECT_EQ(info.path, std::vector<fs::path>{"/x"}) << begun;
        interpreter.begin_query();
        // info() returns a reference to the same stored answer each time.
        EXPECT_EQ(&interpreter.info(), &info) << begun;
        std::ifstream in(runs);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "run\n") << begun;
    }
}

TEST(Interpreter, RealInterpreterGivesItsPathAndEveryMarkerVariable) {
    // A virtual environment's bin/python, as the tool finds it: a symbolic link
    // that must stay unresolved.
    fs::path python = fs::path(VPD_SOURCE_DIR) / ".tools" / "venv" / "bin" / "python";
    if (!fs::exists(python)) GTEST_SKIP() << "no tools environment at " << python;
    auto info = pe::Interpreter(python.string()).info();
    EXPECT_EQ(info.program, python.string());
    EXPECT_FALSE(info.path.empty());
    EXPECT_NE(info.prefix, info.base_prefix);  // it is a virtual environment
    // Each marker variable named here must be present exactly once.
    for (const char* key : {"implementation_name", "implementation_version", "os_name", "platform_machine",
                            "platform_release", "platform_system", "platform_version", "python_full_version",
                            "platform_python_implementation", "python_version", "sys_platform"})
        EXPECT_EQ(info.marker_environment.count(key), 1u) << key;
    // The same values as packaging's own default environment in that interpreter.
    auto reference = vexor_python_dependencies::support::run_process(
        {python.string(), "-c", "import json, packaging.markers as m; print(json.dumps(m.default_environment()))"},
        vexor_python_dependencies::support::Output::capture);
    // The reference run needs packaging importable in that environment; its JSON must match the
    // marker environment in full, keys and values.
    ASSERT_TRUE(reference.succeeded());
    EXPECT_EQ(nlohmann::json(info.marker_environment), nlohmann::json::parse(reference.captured));
}

TEST(Interpreter, LikelySiteFoldersAreSpeltAsTheInterpreterSpellsItsPath) {
    fs::path python = fs::path(VPD_SOURCE_DIR) / ".tools" / "venv" / "bin" / "python";
    if (!fs::exists(python)) GTEST_SKIP() << "no tools environment at " << python;
    // As found from VEXOR_PYTHON: absolute, relative, and with "." and ".."
    // parts, which the interpreter makes absolute and normal without resolving
    // links.
    const fs::path relative = python.lexically_relative(fs::current_path());
    for (const std::string& program :
         {python.string(), relative.string(), (python.parent_path() / "." / ".." / "bin" / "python").string()}) {
        auto folders = pe::likely_site_folders(program);
        ASSERT_FALSE(folders.empty()) << program;
        auto path = pe::Interpreter(program).info().path;
        for (const auto& folder : folders) {
            bool named = std::any_of(path.begin(), path.end(),
                                     [&](const fs::path& entry) { return entry.native() == folder.native(); });
            EXPECT_TRUE(named) << program << ": " << folder;
        }
    }
    // Not a virtual environment's interpreter: no hint.
    EXPECT_TRUE(pe::likely_site_folders("/bin/sh").empty());
    // A bare name found nowhere also yields no folders, without throwing.
    EXPECT_TRUE(pe::likely_site_folders("no-such-program-anywhere").empty());
}
