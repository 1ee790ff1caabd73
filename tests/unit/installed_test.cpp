/*
 * Exercises the reading of installed Python distributions. The header parser and the requires.txt
 * converter are tested alone, then InstalledEnvironment is built over temporary folders and zip
 * archives laid out as a search path. Each test checks which entries become distributions, their
 * keys, requirement lists, lookups, the dependency graph and the warnings logged. TempTree gives
 * each test its own root folder: files are written under it, scan builds an environment against
 * the fixed LINUX_311 marker environment, and keys lists distribution keys in the environment's
 * order. FakeVenv adds a shell script posing as a virtual environment's interpreter, so
 * environments can be built from an Interpreter and its runs counted.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "python_env/environment.hpp"
#include "python_env/installed.hpp"
#include "python_env/metadata.hpp"
#include "support/log.hpp"
#include "support/text.hpp"
#include "temp_folder.hpp"
#include "test_environment.hpp"
#include "test_zip.hpp"

namespace pe = vexor_python_dependencies::python_env;
namespace vlog = vexor_python_dependencies::support::log;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using test_environment::LINUX_311;

namespace {

// Flattens the parsed headers into name/value pairs, keeping the parser's order and duplicates, so
// a whole result compares with one EXPECT_EQ.
Pairs headers_of(std::string_view text) {
    Pairs out;
    for (const auto& h : pe::parse_metadata_headers(text)) out.emplace_back(h.name, h.value);
    return out;
}

// A folder of its own for each test, with the paths it reads.
class TempTree : public test_temp::TempFolderTest {
protected:
    // Creates the folder and any missing parents under root_ and returns its path; used where a
    // folder must exist before something, such as a symbolic link, is made inside it.
    fs::path dir(const std::string& relative) {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    // Builds the environment from the given path entries in order with the LINUX_311 marker
    // environment, so markers such as sys_platform evaluate as on Linux unless a test builds its
    // own InstalledEnvironment.
    pe::InstalledEnvironment scan(const std::vector<fs::path>& path) const {
        return pe::InstalledEnvironment(path, LINUX_311);
    }
    // Lists each distribution's key in the order distributions() yields them; tests where that
    // order is fixed compare it directly, and the others sort first.
    static Strings keys(const pe::InstalledEnvironment& environment) {
        Strings out;
        for (const auto* d : environment.distributions()) out.push_back(d->key);
        return out;
    }
};

}  // namespace

// Expected values are what importlib.metadata gives for the same bytes read
// from a METADATA file.
TEST(MetadataHeaders, ReadAsImportlibMetadataReadsThem) {
    // Each case pairs a METADATA text with the header list expected from it, in order and with
    // duplicates.
    struct Case {
        std::string name, text;
        Pairs headers;
    };
    // Cases cover how the header block ends (blank line, non-header line, blank inside a field
    // name, end of text), folded continuations and their dedenting, line-end styles, dropped lines
    // and empty values. In "first line counts as eight blanks" the first line's "a" counts as
    // indented by eight and the continuations by two and four. Stripping the smallest indent, two,
    // leaves six blanks before "a", none before "b" and two before "c".
    for (const Case& c : std::vector<Case>{
             {"body after blank line holds no headers",
              "Metadata-Version: 2.1\nName: foo\nRequires-Dist: a\nRequires-Dist: b; extra == 'x'\n\nRequires-Dist: "
              "body\n",
              {{"Metadata-Version", "2.1"},
               {"Name", "foo"},
               {"Requires-Dist", "a"},
               {"Requires-Dist", "b; extra == 'x'"}}},
             {"folded value dedented",
              "Name: foo\nRequires-Dist: a\n        ; python_version > '3'\nSummary: s\n",
              {{"Name", "foo"}, {"Requires-Dist", "a\n; python_version > '3'"}, {"Summary", "s"}}},
             {"first line counts as eight blanks",
              "Name: foo\nRequires-Dist: a\n  b\n    c\n",
              {{"Name", "foo"}, {"Requires-Dist", "      a\nb\n  c"}}},
             {"empty first line",
              "Name: foo\nRequires-Dist:\n   a\n   b\n",
              {{"Name", "foo"}, {"Requires-Dist", "\na\nb"}}},
             {"blank-only continuation emptied",
              "Name: foo\nRequires-Dist: a\n   \n\tb\n",
              {{"Name", "foo"}, {"Requires-Dist", "        a\n\n\tb"}}},
             {"CRLF line ends",
              "Name: foo\r\nRequires-Dist: a\r\n  b\r\nVersion: 1\r\n",
              {{"Name", "foo"}, {"Requires-Dist", "      a\nb"}, {"Version", "1"}}},
             {"CR line ends", "Name: foo\rRequires-Dist: a\r", {{"Name", "foo"}, {"Requires-Dist", "a"}}},
             {"continuation before any header dropped", "  stray\nName: foo\n", {{"Name", "foo"}}},
             {"line starting with colon dropped", ":x\n  y\nName: foo\n", {{"Name", "foo"}}},
             {"From line first is the envelope", "From someone\nName: foo\n", {{"Name", "foo"}}},
             {"From line inside dropped with its continuation",
              "Name: foo\nFrom x\n  y\nRequires-Dist: a\n",
              {{"Name", "foo"}, {"Requires-Dist", "a"}}},
             {"non-header line ends the block",
              "Name: foo\nthis is not a header\nRequires-Dist: a\n",
              {{"Name", "foo"}}},
             {"blank in a field name ends the block",
              "Name: foo\nRequires Dist: a\nRequires-Dist: b\n",
              {{"Name", "foo"}}},
             {"trailing blanks kept",
              "Name: foo  \nrequires-dist:a\t \n",
              {{"Name", "foo  "}, {"requires-dist", "a\t "}}},
             {"byte order mark is no header", "\xEF\xBB\xBFName: foo\n", {}},
             {"empty values", "Name:\nRequires-Dist:   \n", {{"Name", ""}, {"Requires-Dist", ""}}},
             {"no final line end", "Name: foo\nRequires-Dist: a", {{"Name", "foo"}, {"Requires-Dist", "a"}}},
             {"vertical tab is no line end",
              "Name: foo\nRequires-Dist: a\vb\n",
              {{"Name", "foo"}, {"Requires-Dist", "a\vb"}}},
             {"empty text", "", {}},
         }) {
        // Without a filter the parse must equal the expected list exactly.
        EXPECT_EQ(headers_of(c.text), c.headers) << c.name;
        // Asking for some names only leaves the others out, and changes nothing else.
        Pairs some;
        // Derives the expected filtered result from the full expectation: only Name and
        // Requires-Dist, matched ignoring case, in their original order and spelling.
        for (const auto& [name, value] : c.headers)
            if (std::string lower = vexor_python_dependencies::support::ascii_lower(name);
                lower == "name" || lower == "requires-dist")
                some.emplace_back(name, value);
        Pairs only;
        // The filter names are given in mixed case to show that matching ignores case; the
        // returned names keep the text's own spelling.
        for (const auto& h : pe::parse_metadata_headers(c.text, {"name", "REQUIRES-DIST"}))
            only.emplace_back(h.name, h.value);
        // The filtered parse must equal the full one with other names removed, so a filter cannot
        // change where the block ends, how values fold or which lines are dropped.
        EXPECT_EQ(only, some) << c.name;
    }

    // To header_values, NAME and name are one header, and it returns every value in text order; an
    // absent header gives an empty vector rather than an error.
    auto headers = pe::parse_metadata_headers("NAME: Foo\nname: second\nRequires-dist: x\n");
    EXPECT_EQ(pe::header_values(headers, "Name"), (Strings{"Foo", "second"}));
    EXPECT_EQ(pe::header_values(headers, "Requires-Dist"), (Strings{"x"}));
    EXPECT_EQ(pe::header_values(headers, "Provides-Extra"), Strings{});
}

TEST(MetadataRequiresTxt, SectionsBecomeMarkers) {
    // Blank lines are dropped and surrounding blanks trimmed ("  b  " becomes "b"). "[test]"
    // appends extra == "test", "[:marker]" appends the marker alone, and "[dev:marker]" wraps the
    // marker in parentheses and joins the extra with "and".
    EXPECT_EQ(pe::requirements_from_requires_txt("a>=1\n\n  b  \n[test]\nc\n[:sys_platform == \"win32\"]\nd\n"
                                                 "[dev:python_version < \"3.8\"]\ne\n"),
              (Strings{"a>=1", "b", "c; extra == \"test\"", "d; sys_platform == \"win32\"",
                       "e; (python_version < \"3.8\") and extra == \"dev\""}));
    // A URL requirement gets a blank before its marker (and one even without);
    // "#" lines are not comments there; "[]" and "[[x]]" strip every bracket.
    EXPECT_EQ(pe::requirements_from_requires_txt("u @ https://x/u.whl\n[]\n# note\n[[x]]\nv @ file:///v\n"),
              (Strings{"u @ https://x/u.whl ", "# note", "v @ file:///v ; extra == \"x\""}));
    // Empty input yields an empty list.
    EXPECT_EQ(pe::requirements_from_requires_txt(""), Strings{});
    // A section header with nothing under it yields nothing, and a CRLF-only line counts as blank.
    EXPECT_EQ(pe::requirements_from_requires_txt("\r\n[x]\r\n"), Strings{});
}

// Lays out each entry form the scan reads: a .dist-info with METADATA, an .egg-info folder with
// PKG-INFO and requires.txt, an .egg-info that is itself a file, a .dist-info holding PKG-INFO,
// and one whose empty METADATA yields to PKG-INFO.
TEST_F(TempTree, ReadsEveryKindOfMetadataEntry) {
    write("site/alpha-1.0.dist-info/METADATA",
          "Name: Alpha\nRequires-Dist: beta\nRequires-Dist: gamma; extra == 'x'\n");
    write("site/beta-2.egg-info/PKG-INFO", "Name: beta\n");
    write("site/beta-2.egg-info/requires.txt", "gamma\n[x]\ndelta\n");
    // An .egg-info that is a file is read as the metadata itself; with no Requires-Dist and no
    // requires.txt, gamma declares nothing.
    write("site/gamma-3-py3.11.egg-info", "Metadata-Version: 1.0\nName: Gamma\n");
    write("site/delta-4.dist-info/PKG-INFO", "Name: delta\n");
    // An empty requires.txt still counts as a declaration, which is why delta gets an empty list
    // rather than no value.
    write("site/delta-4.dist-info/requires.txt", "");
    write("site/epsilon-5.dist-info/METADATA", "");
    write("site/epsilon-5.dist-info/PKG-INFO", "Name: epsilon\nRequires-Dist: alpha\n");
    // The folder name has no .dist-info or .egg-info suffix, so its METADATA is never read and
    // find("ignored") throws below.
    write("site/not-metadata/METADATA", "Name: ignored\n");
    auto environment = scan({root_ / "site"});

    Strings found = keys(environment);
    std::sort(found.begin(), found.end());  // one folder: the file system's order
    EXPECT_EQ(found, (Strings{"alpha", "beta", "delta", "epsilon", "gamma"}));
    EXPECT_EQ(environment.requires_of("alpha"), (Strings{"beta", "gamma; extra == 'x'"}));
    // requires.txt sections are rewritten with double-quoted markers, while Requires-Dist values
    // from METADATA come back verbatim, single quotes included.
    EXPECT_EQ(environment.requires_of("beta"), (Strings{"gamma", "delta; extra == \"x\""}));
    EXPECT_EQ(environment.requires_of("gamma"), std::nullopt);          // declares nothing: no value
    EXPECT_EQ(environment.requires_of("delta"), Strings{});             // an empty requires.txt: an empty list
    EXPECT_EQ(environment.requires_of("epsilon"), (Strings{"alpha"}));  // empty METADATA: PKG-INFO
    // find returns the Name as written in the metadata, while keys are lower-cased.
    EXPECT_EQ(environment.find("gamma").name, "Gamma");
    EXPECT_THROW(environment.find("ignored"), pe::PackageNotFoundError);
}

TEST_F(TempTree, FirstAlongThePathWinsAndLookupIgnoresCaseAndSeparators) {
    write("one/Foo.Bar-1.dist-info/METADATA", "Name: Foo.Bar\nRequires-Dist: first\n");
    write("two/foo_bar-2.dist-info/METADATA", "Name: foo_bar\nRequires-Dist: second\n");
    write("two/zeta-1.dist-info/METADATA", "Name: zeta\n");
    // A missing folder and an empty entry sit between the two real ones and are passed over
    // without ending the scan. Foo.Bar and foo_bar normalise to the same key foo-bar, so only the
    // first along the path, from one, is kept.
    auto environment = scan({root_ / "one", root_ / "missing", "", root_ / "two"});

    EXPECT_EQ(keys(environment), (Strings{"foo-bar", "zeta"}));
    // Lookup folds case and turns each run of ".", "-" and "_" into one "-", so "foo..bar" and
    // "foo-_bar" both reach foo-bar, while "foobar" has no separator and matches nothing.
    for (const char* name : {"foo-bar", "FOO_BAR", "foo..bar", "Foo.Bar", "foo-_bar"})
        EXPECT_EQ(environment.requires_of(name), (Strings{"first"})) << name;
    EXPECT_THROW(environment.find("foobar"), pe::PackageNotFoundError);
    // An empty name matches no distribution and throws like any unknown name.
    EXPECT_THROW(environment.find(""), pe::PackageNotFoundError);
}

TEST_F(TempTree, LookupGoesByTheEntryNameAsImportlibDoes) {
    // importlib.metadata finds a distribution by the name in its folder's name;
    // the graph keys it by the Name inside.
    write("site/alpha-1.dist-info/METADATA", "Name: Beta\nRequires-Dist: x\n");
    auto environment = scan({root_ / "site"});
    EXPECT_EQ(keys(environment), (Strings{"beta"}));
    EXPECT_EQ(environment.requires_of("alpha"), (Strings{"x"}));
    // Because lookup uses the folder name only, find("beta") throws even though beta is a key of
    // the graph.
    EXPECT_THROW(environment.find("beta"), pe::PackageNotFoundError);
}

TEST_F(TempTree, EggFolderOnThePathIsReadAfterTheEntriesBeside) {
    write("Legacy_Pkg-1.0-py3.11.egg/EGG-INFO/PKG-INFO", "Name: legacy-pkg\n");
    write("Legacy_Pkg-1.0-py3.11.egg/EGG-INFO/requires.txt", "six\n");
    write("Legacy_Pkg-1.0-py3.11.egg/other-1.dist-info/METADATA", "Name: other\n");
    // The path entry is the .egg folder itself: its other-1.dist-info is listed first and the
    // egg's own EGG-INFO metadata after it.
    auto environment = scan({root_ / "Legacy_Pkg-1.0-py3.11.egg"});
    EXPECT_EQ(keys(environment), (Strings{"other", "legacy-pkg"}));
    // legacy_pkg and LEGACY_PKG reach the folder name Legacy_Pkg by folding case.
    EXPECT_EQ(environment.requires_of("legacy_pkg"), (Strings{"six"}));
    EXPECT_EQ(environment.requires_of("LEGACY_PKG"), (Strings{"six"}));
    // Eggs keep the older convention: "." is not a separator there.
    EXPECT_THROW(environment.find("legacy.pkg"), pe::PackageNotFoundError);
}

TEST_F(TempTree, BadEntriesAreSkippedWithAWarningNamingThem) {
    // Each entry under a fails in its own way: no Name, no metadata file at all, METADATA that is
    // not UTF-8 with a readable PKG-INFO beside it, a requires.txt that is not UTF-8, and a
    // symbolic link to itself. good is the control.
    write("a/nameless-1.dist-info/METADATA", "Version: 1\n");
    write("a/empty-1.dist-info/RECORD", "");
    write("a/binary-1.dist-info/METADATA", "Name: binary\nSummary: \xFF\xFE\n");
    // binary's METADATA is rejected, so its PKG-INFO is read in its place and supplies the
    // requirement.
    write("a/binary-1.dist-info/PKG-INFO", "Name: binary\nRequires-Dist: from-pkg-info\n");
    write("a/badreq-1.dist-info/METADATA", "Name: badreq\n");
    write("a/badreq-1.dist-info/requires.txt", "ok\n\xC3\x28\n");
    write("a/good-1.dist-info/METADATA", "Name: good\n");
    dir("a");
    // The link names itself, so opening a file through it fails with a too-many-links error; this
    // yields one warning for the file and another for the distribution.
    fs::create_directory_symlink(root_ / "a" / "loop-1.dist-info", root_ / "a" / "loop-1.dist-info");
    // A path entry naming a regular file; the scan still returns the distributions found in a.
    write("b/file-on-path", "not a folder");

    // Captures the log lines the scan emits, so its warnings can be checked below.
    vlog::Capture capture;
    auto environment = scan({root_ / "a", root_ / "b" / "file-on-path"});
    Strings found = keys(environment);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Strings{"badreq", "binary", "good"}));
    EXPECT_EQ(environment.requires_of("binary"), (Strings{"from-pkg-info"}));
    // badreq's METADATA has no Requires-Dist and its unreadable requires.txt adds nothing, so it
    // declares nothing at all rather than an empty list.
    EXPECT_EQ(environment.requires_of("badreq"), std::nullopt);  // its requires.txt is skipped

    // A newline follows each joined warning, so a search for expected + "\n" only matches where a
    // message ends.
    std::string warnings;
    for (const auto& w : capture.texts(vlog::Level::warning)) warnings += w + "\n";
    const std::string a = (root_ / "a").string();
    // Only presence is checked, not order, and other warnings may appear; paths are built from
    // root_ / "a", the same spelling the scan was given.
    for (const std::string& expected : {
             "Skipping the distribution at " + a + "/nameless-1.dist-info: its metadata has no Name",
             "Skipping the distribution at " + a + "/empty-1.dist-info: it has no metadata",
             "Skipping the metadata file " + a + "/binary-1.dist-info/METADATA: it is not valid UTF-8",
             "Skipping the metadata file " + a + "/badreq-1.dist-info/requires.txt: it is not valid UTF-8",
             "Skipping the metadata file " + a + "/loop-1.dist-info/METADATA: Too many levels of symbolic links",
             "Skipping the distribution at " + a + "/loop-1.dist-info: it has no metadata",
         })
        EXPECT_NE(warnings.find(expected + "\n"), std::string::npos) << expected << "\nin:\n" << warnings;
}

TEST_F(TempTree, GraphKeepsWhatPipdeptreeKeeps) {
    write("site/app-1.dist-info/METADATA",
          "Name: App\n"
          "Requires-Dist: Lib_One>=1\n"                                                 // installed, spelt otherwise
          "Requires-Dist: absent.Pkg; python_version >= \"3\"\n"                        // holds; not installed
          "Requires-Dist: never; sys_platform == \"win32\"\n"                           // fails
          "Requires-Dist: tests-only; extra == \"test\"\n"                              // only with an extra
          "Requires-Dist: either; extra == \"x\" or os_name == \"posix\"\n"             // holds without one
          "Requires-Dist: not valid ===\n"                                              // left out alone
          "Requires-Dist: lib-one\n"                                                    // a duplicate stays
          "Requires-Dist: app\n");                                                      // so does the node itself
    // lib.one normalises to lib-one, which App requires as Lib_One and as lib-one, and it requires
    // App back, so the graph holds a cycle that construction must get through.
    write("site/lib_one-1.dist-info/METADATA", "Name: lib.one\nRequires-Dist: App\n");  // a cycle
    write("site/leaf-1.dist-info/METADATA", "Name: leaf\n");

    vlog::Capture capture;
    auto environment = scan({root_ / "site"});
    // Copying graph() into a map makes the comparison ignore node order, while each child list
    // keeps its own order.
    std::map<std::string, Strings> graph;
    for (auto& [key, children] : environment.graph()) graph[key] = children;
    // Lib_One>=1 becomes lib-one without its version. absent.Pkg's marker holds under LINUX_311,
    // so it stays though not installed. The win32 and extra-only requirements drop out, while
    // either stays because its or-clause holds without an extra. The unparsable one drops, and the
    // duplicate lib-one and the self-reference app stay.
    EXPECT_EQ(graph,
              (std::map<std::string, Strings>{
                  {"app", {"lib-one", "absent-pkg", "either", "lib-one", "app"}}, {"lib-one", {"app"}}, {"leaf", {}}}));
    auto warnings = capture.texts(vlog::Level::warning);
    // Exactly one warning, for the unparsable requirement, so neither the cycle nor the missing
    // node adds one. rfind at position 0 checks only the message's start, leaving the parser's
    // reason free.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Skipping the requirement \"not valid ===\" of App: ", 0), 0u) << warnings[0];
}

TEST_F(TempTree, GraphEvaluatesMarkersInTheInterpretersEnvironment) {
    write("site/app-1.dist-info/METADATA",
          "Name: app\nRequires-Dist: on-linux; sys_platform == \"linux\"\nRequires-Dist: on-win; sys_platform == "
          "\"win32\"\n");
    // Only sys_platform is changed from LINUX_311, so reading the same folder twice shows the
    // graph follows the marker environment given, not the host.
    auto windows = LINUX_311;
    windows["sys_platform"] = "win32";
    EXPECT_EQ(scan({root_ / "site"}).graph(), (std::vector<pe::GraphNode>{{"app", {"on-linux"}}}));
    EXPECT_EQ(pe::InstalledEnvironment({root_ / "site"}, windows).graph(),
              (std::vector<pe::GraphNode>{{"app", {"on-win"}}}));
}

TEST_F(TempTree, FoldersReadAheadCountOnlyWhereThePathSpellsThemAlike) {
    write("site/alpha-1.dist-info/METADATA", "Name: alpha\nRequires-Dist: beta\nRequires-Dist: gamma\n");
    write("site/beta-1.dist-info/METADATA", "Name: beta\n");
    write("site/nameless-1.dist-info/METADATA", "Version: 1\n");
    write("other/gamma-1.dist-info/METADATA", "Name: gamma\n");
    write("unused/delta-1.dist-info/METADATA", "Name: delta\n");
    write("unused/nameless-1.dist-info/METADATA", "Version: 1\n");
    const fs::path site = root_ / "site", other = root_ / "other", unused = root_ / "unused";
    const std::string site_warning =
        "Skipping the distribution at " + site.string() + "/nameless-1.dist-info: its metadata has no Name";

    // Each case gives the path to scan and the folders read ahead as PathEntryScan objects; used
    // says whether the scan takes the read-ahead of site instead of reading it again.
    struct Case {
        std::string name;
        std::vector<fs::path> path, read_ahead;
        bool used;  // whether the read-ahead of site is taken
    };
    // A read-ahead matches a path entry only by exact spelling. site with a trailing "/" names the
    // same folder but is not used, and a read-ahead of a folder not on the path is ignored. One
    // read-ahead serves every place site appears.
    for (const Case& c : std::vector<Case>{
             {"spelt alike", {site, other}, {site}, true},
             {"spelt otherwise", {site, other}, {site.string() + "/"}, false},
             {"not on the path", {site, other}, {unused, site}, true},
             {"twice on the path", {site, other, site}, {site}, true},
         }) {
        vlog::Capture capture;
        std::vector<pe::PathEntryScan> ahead;
        // Building the PathEntryScan objects must log nothing, so site's warning is logged only
        // when, and as often as, the path names site.
        for (const auto& folder : c.read_ahead) ahead.emplace_back(folder);
        EXPECT_TRUE(capture.lines().empty()) << c.name << ": reading ahead logs nothing yet";
        pe::InstalledEnvironment environment(c.path, LINUX_311, std::move(ahead));

        Strings found = keys(environment);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (Strings{"alpha", "beta", "gamma"})) << c.name;
        // Whether site was read ahead or not, alpha has the same location, so a read-ahead changes
        // nothing in the result.
        EXPECT_EQ(environment.find("alpha").location, site / "alpha-1.dist-info") << c.name;
        std::map<std::string, Strings> graph;
        for (auto& [key, children] : environment.graph()) graph[key] = children;
        EXPECT_EQ(graph["alpha"], (Strings{"beta", "gamma"})) << c.name;
        // The warnings of what the path names, as often as it names it, and
        // none of a folder it does not name.
        auto times =
            std::count_if(c.path.begin(), c.path.end(), [&](const fs::path& p) { return p.native() == site.native(); });
        Strings expected_warnings(static_cast<std::size_t>(times), site_warning);
        EXPECT_EQ(capture.texts(vlog::Level::warning), expected_warnings) << c.name;
        Strings debug = capture.texts(vlog::Level::debug);
        // This debug line is the only sign that the read-ahead of site was taken.
        bool used = std::find(debug.begin(), debug.end(),
                              "Using the path entry " + site.string() + " as read while the interpreter started") !=
                    debug.end();
        EXPECT_EQ(used, c.used) << c.name;
    }
}

// Expected values are what importlib.metadata (and so pipdeptree) gives for
// the same archives on the path.
TEST_F(TempTree, ZipArchivesOnThePathAreReadLikeFolders) {
    using test_zip::Entry;
    // A requires.txt with a blank line, an extra section and a marker section, read from inside a
    // zipped egg.
    const std::string egg_requires = "alpha>=1\n\n[fast]\nbeta\n[:sys_platform == \"linux\"]\ngamma\n";
    // Each case writes one archive and checks keys in the order found, requirements by lookup name
    // (nullopt meaning nothing declared), names that must not be found, and the exact warnings.
    struct Case {
        std::string name;
        std::string archive;  // its file name
        std::vector<Entry> entries;
        Strings keys;                                               // in the order found
        std::map<std::string, std::optional<Strings>> requires_of;  // by lookup name
        Strings warnings;                                           // "@" stands for the archive's path
        Strings not_found = {};
    };
    // In order.zip the central directory lists b-1, a-1, b-2. The two b entries are grouped, so
    // keys come out b, c (the Name inside b-2), a, and lookup of "b" reaches b-1, which declares
    // nothing. In plain.zip, EGG-INFO is ignored, so neither not-an-egg nor plain is found.
    for (const Case& c : std::vector<Case>{
             {"zipped egg: its EGG-INFO, with requires.txt sections",
              "Zegg-1.0-py3.11.egg",
              {{"zegg/__init__.py"},
               {"EGG-INFO/PKG-INFO", "Name: Zegg\nVersion: 1.0\n"},
               {"EGG-INFO/requires.txt", egg_requires}},
              {"zegg"},
              {{"zegg", Strings{"alpha>=1", "beta; extra == \"fast\"", "gamma; sys_platform == \"linux\""}},
               {"ZEGG", Strings{"alpha>=1", "beta; extra == \"fast\"", "gamma; sys_platform == \"linux\""}}},
              {}},
             {"EGG-INFO counts only in an archive named .egg",
              "plain.zip",
              {{"EGG-INFO/PKG-INFO", "Name: not-an-egg\n"}, {"wpkg-2.0.dist-info/METADATA", "Name: wpkg\n"}},
              {"wpkg"},
              {{"wpkg", std::nullopt}},
              {},
              {"not-an-egg", "plain"}},
             {"central-directory order, grouped by the entries' project names",
              "order.zip",
              {{"b-1.dist-info/METADATA", "Name: b\n"},
               {"a-1.dist-info/METADATA", "Name: a\n"},
               {"b-2.dist-info/METADATA", "Name: c\nRequires-Dist: a\n"}},
              {"b", "c", "a"},
              {{"b", std::nullopt}, {"a", std::nullopt}},
              {}},
             {"folder entries: a folder is no file, PKG-INFO serves",
              "folders.zip",
              {{"x-1.dist-info/"}, {"x-1.dist-info/METADATA/"}, {"x-1.dist-info/PKG-INFO", "Name: x\n"}},
              {"x"},
              {},
              {}},
             {"an egg-info file at the top is no metadata there",
              "single.zip",
              {{"single-1.0.egg-info", "Name: single\n"}, {"ok-1.egg-info/PKG-INFO", "Name: ok\n"}},
              {"ok"},
              {},
              {"Skipping the distribution at @/single-1.0.egg-info: it has no metadata"}},
             {"metadata that is not UTF-8",
              "binary.zip",
              {{"bin-1.dist-info/METADATA", "Name: bin\nSummary: \xFF\n"}},
              {},
              {},
              {"Skipping the metadata file @/bin-1.dist-info/METADATA: it is not valid UTF-8",
               "Skipping the distribution at @/bin-1.dist-info: it has no metadata"}},
         }) {
        fs::path archive = root_ / c.archive;
        test_zip::write(archive, c.entries);
        vlog::Capture capture;
        auto environment = scan({archive});
        EXPECT_EQ(keys(environment), c.keys) << c.name;
        // A lookup that throws is recorded as a failure of this case rather than ending the loop,
        // so later cases still run.
        for (const auto& [name, requirements] : c.requires_of) {
            try {
                EXPECT_EQ(environment.requires_of(name), requirements) << c.name << ": " << name;
            } catch (const pe::PackageNotFoundError&) {
                ADD_FAILURE() << c.name << ": " << name << " not found";
            }
        }
        for (const auto& name : c.not_found)
            EXPECT_THROW(environment.find(name), pe::PackageNotFoundError) << c.name << ": " << name;
        Strings warnings;
        // Replaces the "@" in each expected warning, one per text here, with the archive's path.
        for (std::string expected : c.warnings)
            warnings.push_back(expected.replace(expected.find('@'), 1, archive.string()));
        EXPECT_EQ(capture.texts(vlog::Level::warning), warnings) << c.name;
        fs::remove(archive);
    }
}

TEST_F(TempTree, ZipArchiveTakesItsPlaceAlongThePath) {
    test_zip::write(root_ / "first.zip", {{"shared-2.dist-info/METADATA", "Name: shared\nRequires-Dist: from-zip\n"}});
    write("site/shared-1.dist-info/METADATA", "Name: shared\nRequires-Dist: from-folder\n");
    write("site/other-1.dist-info/METADATA", "Name: other\nRequires-Dist: shared\n");
    test_zip::write(root_ / "last.zip",
                    {{"other-9.dist-info/METADATA", "Name: other\n"}, {"late-1.dist-info/METADATA", "Name: late\n"}});
    // shared is in first.zip and site, other is in site and last.zip. The earlier path entry wins
    // each time, so shared comes from the zip and other from the folder, and late, only in
    // last.zip, is found last.
    auto environment = scan({root_ / "first.zip", root_ / "site", root_ / "last.zip"});
    Strings found = keys(environment);
    // Only the first and last keys are checked, since order within site follows the file system.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found.front(), "shared");
    EXPECT_EQ(found.back(), "late");
    EXPECT_EQ(environment.requires_of("shared"), (Strings{"from-zip"}));
    EXPECT_EQ(environment.requires_of("other"), (Strings{"shared"}));
    EXPECT_EQ(environment.find("shared").location, root_ / "first.zip" / "shared-2.dist-info");
}

TEST_F(TempTree, UnreadableArchiveIsOneWarningAndTheRestIsRead) {
    write("site/good-1.dist-info/METADATA", "Name: good\n");
    // Starts with a zip signature but has nothing else of an archive, so opening it as one fails.
    write("corrupt.zip", "PK\x03\x04 but nothing else of an archive");
    // An empty file with an .egg name fails the same way and gets the same kind of warning.
    write("empty.egg", "");
    write("a-file/below", "");                                   // a path entry below a file
    ASSERT_EQ(::mkfifo((root_ / "fifo.zip").c_str(), 0600), 0);  // opening it to read would wait for a writer
    const std::string r = root_.string();
    struct Case {
        fs::path entry;
        Strings warnings;
    };
    // An entry that opens but is not a zip gives one warning. A path below a regular file, a FIFO
    // and a missing file give no warning but one debug line. In every case good from site is still
    // found.
    for (const Case& c : std::vector<Case>{
             {root_ / "corrupt.zip", {"Skipping the zip file " + r + "/corrupt.zip: Not a zip archive"}},
             {root_ / "empty.egg", {"Skipping the zip file " + r + "/empty.egg: Not a zip archive"}},
             {root_ / "a-file" / "below" / "x.zip", {}},
             {root_ / "fifo.zip", {}},
             {root_ / "missing.zip", {}},
         }) {
        vlog::Capture capture;
        auto environment = scan({c.entry, root_ / "site"});
        EXPECT_EQ(keys(environment), (Strings{"good"})) << c.entry;
        EXPECT_EQ(capture.texts(vlog::Level::warning), c.warnings) << c.entry;
        if (c.warnings.empty()) {
            Strings debug = capture.texts(vlog::Level::debug);
            // Exactly one such debug line per entry: it is neither dropped silently nor reported
            // twice.
            EXPECT_EQ(
                std::count_if(debug.begin(), debug.end(),
                              [&](const std::string& line) {
                                  return line.starts_with("Not reading the path entry " + c.entry.string() + ": ");
                              }),
                1)
                << c.entry;
        }
    }
}

// ------------------------------------------- the environment of an interpreter

namespace {

// Encodes each byte as two lowercase hex digits, high nibble first, taking bytes as unsigned so
// those above 127 index the table correctly; "A", byte 0x41, becomes "41".
std::string hex(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    return out;
}

// A virtual environment whose bin/python is a script that answers the query
// with `path` and a Windows marker environment, and counts its runs.
class FakeVenv : public TempTree {
protected:
    // Writes pyvenv.cfg and an executable bin/python. Each run of it appends a line "run" to runs_
    // and prints an answer between the begin and end marks, with the path entries hex-encoded and
    // comma-separated and sys_platform set to win32. Returns the script's path.
    std::string python(const std::vector<fs::path>& path) {
        std::string entries;
        for (const auto& entry : path)
            entries += std::string(entries.empty() ? "" : ", ") + "\"" + hex(entry.native()) + "\"";
        write("venv/pyvenv.cfg", "home = /usr/bin\n");
        fs::path program =
            write("venv/bin/python", "#!/bin/sh\necho run >> '" + runs_.string() +
                                         "'\nprintf '\\n@@vexor-python-env:begin@@{\"path\": [" + entries +
                                         "], \"prefix\": \"2f\", \"base_prefix\": \"2f\", "
                                         "\"marker_environment\": {\"sys_platform\": \"" +
                                         hex("win32") + "\"}}@@vexor-python-env:end@@\\n'\n");
        // owner_all replaces the permissions so the owner may execute the script.
        fs::permissions(program, fs::perms::owner_all);
        return program.string();
    }
    // Counts newlines in runs_, one per script run; a missing file reads as zero.
    std::size_t runs() const {
        std::ifstream in(runs_);
        return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    }
    // Where a python3.11 virtual environment rooted at venv keeps its packages; PythonEnvironment
    // is expected to read this folder ahead.
    const fs::path site_ = root_ / "venv" / "lib" / "python3.11" / "site-packages";
    const fs::path runs_ = root_ / "runs";
};

}  // namespace

TEST_F(FakeVenv, ReadAlongTheInterpretersPathInItsMarkerEnvironment) {
    write("site/app-1.dist-info/METADATA",
          "Name: app\nRequires-Dist: on-linux; sys_platform == \"linux\"\nRequires-Dist: on-win; sys_platform == "
          "\"win32\"\n");
    // The fake answers with win32 as sys_platform, so the graph keeps on-win, unlike the LINUX_311
    // scans.
    const pe::Interpreter interpreter(python({root_ / "site"}));
    EXPECT_EQ(pe::InstalledEnvironment(interpreter).graph(), (std::vector<pe::GraphNode>{{"app", {"on-win"}}}));
}

TEST_F(FakeVenv, PythonEnvironmentReadsOnFirstNeedOnceWithItsSiteFolderReadAhead) {
    write("venv/lib/python3.11/site-packages/alpha-1.dist-info/METADATA", "Name: alpha\nRequires-Dist: beta\n");
    write("other/beta-1.dist-info/METADATA", "Name: beta\n");
    // Constructing PythonEnvironment must not run the interpreter; runs() of 0 shows nothing was
    // asked yet.
    const pe::PythonEnvironment environment(pe::Interpreter(python({site_, root_ / "other"})));
    EXPECT_EQ(runs(), 0u);  // nothing is asked before it is needed

    vlog::Capture capture;
    // The first call to installed() runs the interpreter, scans its path and takes site_ as read
    // ahead, as the debug line checked below shows.
    const pe::InstalledEnvironment& installed = environment.installed();
    EXPECT_EQ(keys(installed), (Strings{"alpha", "beta"}));
    Strings debug = capture.texts(vlog::Level::debug);
    EXPECT_NE(std::find(debug.begin(), debug.end(),
                        "Using the path entry " + site_.string() + " as read while the interpreter started"),
              debug.end());
    // Read once: the same environment, and the interpreter's one answer.
    EXPECT_EQ(&environment.installed(), &installed);
    // info() serves the stored answer, and a run count of 1 shows the script ran once in all.
    EXPECT_EQ(environment.interpreter().info().path, (std::vector<fs::path>{site_, root_ / "other"}));
    EXPECT_EQ(runs(), 1u);
}
