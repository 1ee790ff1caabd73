/*
 * Tests for taking credentials out of pip index URLs. url_credentials splits a URL into a bare
 * URL, a machine, a user and a password. remember_composed_url fixes those parts for a URL that
 * was built from them. netrc_entry writes one netrc entry and bare-writes, quotes or refuses each
 * value. ChildCredentials strips passwords from index URLs in a child's arguments and writes a
 * private netrc after the user's own, named by a NETRC entry and gone once the object is
 * destroyed. The ChildNetrc fixture points HOME and TMPDIR into a temporary folder and unsets
 * NETRC, so every file these tests touch lands there.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "python_env/index_credentials.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "temp_folder.hpp"

namespace pe = vexor_python_dependencies::python_env;
namespace support = vexor_python_dependencies::support;
using Strings = std::vector<std::string>;

TEST(IndexCredentials, UrlsSplitAsPipSplitsThem) {
    struct Case {
        std::string url;
        bool secret;
        // Defaulted to empty, so a case without a secret lists only its URL and false.
        std::string bare = "", machine = "", user = "", password = "";
    };
    for (const Case& c : std::vector<Case>{
             {"https://u:p@Host.Example:8443/simple", true, "https://Host.Example:8443/simple", "host.example", "u",
              "p"},
             // The last "@" ends the user information, the first ":" ends the user.
             {"https://u:p@ss:x@h/s?q#f", true, "https://h/s?q#f", "h", "u", "p@ss:x"},
             {"http://u:p@[::1]:8080/simple", true, "http://[::1]:8080/simple", "::1", "u", "p"},
             {"https://:p@h/", true, "https://h/", "h", "", "p"},
             {"https://u%40x:p%2Fq@h/", true, "https://h/", "h", "u%40x", "p%2Fq"},  // decoded when written
             // No password: nothing secret, passed on as it is.
             {"https://u@h/simple", false},
             {"https://u:@h/simple", false},
             {"https://h/simple", false},
             {"not a url", false},
             {"https://h/path@with:colon", false},  // the "@" is in the path
         }) {
        auto found = pe::url_credentials(c.url);
        // An ASSERT here returns from the whole test at the first URL whose presence of a secret
        // differs, before the field checks below could run on a missing value.
        ASSERT_EQ(found.has_value(), c.secret) << c.url;
        if (!found) continue;
        EXPECT_EQ(found->bare_url, c.bare) << c.url;
        EXPECT_EQ(found->machine, c.machine) << c.url;
        EXPECT_EQ(found->user, c.user) << c.url;
        EXPECT_EQ(found->password, c.password) << c.url;
    }
}

// For this exact URL, url_credentials returns the recorded user "a:b" and password "c:d/e".
// Splitting at the first ":" and last "@" would give other parts. The machine still drops the
// port: "idx.example:8443" becomes "idx.example".
TEST(IndexCredentials, ComposedUrlsKeepTheirSettingsWhole) {
    // A user and password that parsing the URL back would split elsewhere.
    pe::remember_composed_url("https://a:b@c:d/e@idx.example:8443/repository/pypi-all/simple", "idx.example:8443",
                              "a:b", "c:d/e");
    auto found = pe::url_credentials("https://a:b@c:d/e@idx.example:8443/repository/pypi-all/simple");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bare_url, "https://idx.example:8443/repository/pypi-all/simple");
    EXPECT_EQ(found->machine, "idx.example");
    EXPECT_EQ(found->user, "a:b");
    EXPECT_EQ(found->password, "c:d/e");
    // An empty password holds no secret: the URL stays as it is.
    pe::remember_composed_url("https://a:b:@idx.example/x", "idx.example", "a:b", "");
    EXPECT_FALSE(pe::url_credentials("https://a:b:@idx.example/x"));
}

// Each password is tried with quoting off and on; written is the expected netrc value after
// percent-decoding, and needs_quotes marks values only the quoting form accepts.
TEST(IndexCredentials, NetrcValuesBareQuotedOrRefused) {
    struct Case {
        std::string password;
        std::string written;  // "" when refused
        bool needs_quotes;
    };
    // A 5000-character value checks that length alone neither refuses a value nor forces quotes.
    const std::string long_value(5000, 'k');
    for (const Case& c : std::vector<Case>{
             {"s3cr3t", "s3cr3t", false},
             {"@:/?#%!~", "@:/?#%!~", false},
             {"a%25b", "a%b", false},  // read as urllib.parse.unquote reads it
             {"a%2Fb", "a/b", false},
             {"%zz%", "%zz%", false},  // not an escape
             {"quo\"te", "quo\"te", false},
             {long_value, long_value, false},
             {"with blank", "\"with blank\"", true},
             {"\"lead", "\"\\\"lead\"", true},
             {"back\\slash", "\"back\\\\slash\"", true},
             {"tab\there", "\"tab\there\"", true},
             {"p\xC3\xA4ss", "\"p\xC3\xA4ss\"", true},  // U+00E4: Latin-1, sent
             {"p%C3%A4ss", "\"p\xC3\xA4ss\"", true},
             {"euro\xE2\x82\xAC", "", false},  // U+20AC: above Latin-1
             {"bad%C3", "", false},            // an escape that is not UTF-8
             {"raw\xFF", "", false},           // bytes that are not UTF-8
         }) {
        pe::UrlCredentials credentials{"https://h/simple", "h", "user", c.password};
        for (bool quoting : {false, true}) {
            // Example: "with blank" is refused when quoting is false and written as "\"with
            // blank\"" when it is true, while "bad%C3" has no written form and is refused both
            // times.
            bool refused = c.written.empty() || (c.needs_quotes && !quoting);
            if (refused) {
                try {
                    pe::netrc_entry(credentials, quoting);
                    ADD_FAILURE() << "accepted " << c.password;
                } catch (const support::InvalidValueError& e) {
                    // One line naming the URL, never the value.
                    EXPECT_NE(e.message().find("https://h/simple"), std::string::npos);
                    EXPECT_EQ(e.message().find('\n'), std::string::npos);
                    // A password of three characters or fewer could appear in the message by
                    // chance, for instance inside the URL, so absence is only checked for longer
                    // values.
                    if (c.password.size() > 3) {
                        EXPECT_EQ(e.message().find(c.password), std::string::npos) << e.message();
                    }
                }
                continue;
            }
            // The entry is a machine line followed by tab-indented login and password lines, each
            // ending in a newline.
            EXPECT_EQ(pe::netrc_entry(credentials, quoting), "machine h\n\tlogin user\n\tpassword " + c.written + "\n")
                << c.password;
        }
    }
    // An empty user name cannot be written bare either.
    pe::UrlCredentials empty_user{"https://h/", "h", "", "p"};
    EXPECT_THROW(pe::netrc_entry(empty_user, false), support::InvalidValueError);
    // Quoting writes the empty login as a pair of quotes.
    EXPECT_EQ(pe::netrc_entry(empty_user, true), "machine h\n\tlogin \"\"\n\tpassword p\n");
}

class ChildNetrc : public ::testing::Test {
protected:
    test_temp::Folder folder;
    // Members are initialised in declaration order, so folder exists before home reads its path.
    const std::filesystem::path home = folder.path();
    void SetUp() override {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("NETRC");
        std::filesystem::create_directory(home / "tmp");
        ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }
};

TEST_F(ChildNetrc, BareUrlsAndAPrivateFileAfterTheUsersOwn) {
    // The user's file ends inside a macdef, without its empty line.
    std::ofstream(home / ".netrc") << "machine other.example login me password mine\nmacdef init\ncd /pub";
    // Counts calls of the version callback; the expected value of zero shows it is not called when
    // no value needs quoting.
    int asked = 0;
    std::filesystem::path netrc;
    {
        // Only --extra-index-url values lose their user information; the -r URL keeps "u:p".
        // H.example on port 1 and h.example on port 2, with the same credentials, become one entry
        // for machine h.example.
        pe::ChildCredentials child({"python", "-m", "pip", "--extra-index-url", "https://u:p@H.example:1/a",
                                    "--trusted-host", "x", "--extra-index-url", "https://u:p@h.example:2/b",
                                    "--extra-index-url", "https://open.example/c", "-r", "https://u:p@not.an.index/"},
                                   [&] {
                                       ++asked;
                                       return std::string("3.11");
                                   });
        EXPECT_EQ(child.argv(),
                  (Strings{"python", "-m", "pip", "--extra-index-url", "https://H.example:1/a", "--trusted-host", "x",
                           "--extra-index-url", "https://h.example:2/b", "--extra-index-url", "https://open.example/c",
                           "-r", "https://u:p@not.an.index/"}));
        ASSERT_EQ(child.environment().size(), 1u);
        // The single environment entry has the form NETRC=path; the path is what follows the
        // prefix.
        netrc = child.environment()[0].substr(std::string("NETRC=").size());
        struct stat file {
        }, folder{};
        ASSERT_EQ(::stat(netrc.c_str(), &file), 0);
        ASSERT_EQ(::stat(netrc.parent_path().c_str(), &folder), 0);
        // The file is readable only by its owner and sits in a folder of its own, mode 0700,
        // directly under TMPDIR.
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(netrc.parent_path().parent_path(), home / "tmp");
        // One entry for the one host, port and case ignored; every value bare.
        EXPECT_EQ(support::read_file(netrc),
                  "machine other.example login me password mine\nmacdef init\ncd /pub\n\n"
                  "machine h.example\n\tlogin u\n\tpassword p\n");
    }
    EXPECT_EQ(asked, 0);  // nothing needed quoting, so the interpreter was not asked
    // The child object is destroyed at the end of the block above, and both the file and its
    // folder must be gone with it.
    EXPECT_FALSE(std::filesystem::exists(netrc));
    EXPECT_FALSE(std::filesystem::exists(netrc.parent_path()));
}

TEST_F(ChildNetrc, NothingSecretMeansNoFile) {
    // A URL with a user but no password and a URL with no user information hold no secret, so the
    // arguments pass unchanged and no NETRC entry is made.
    pe::ChildCredentials child({"python", "--extra-index-url", "https://u@h/", "--extra-index-url", "https://h/"},
                               [] { return std::string("3.11"); });
    EXPECT_EQ(child.argv(),
              (Strings{"python", "--extra-index-url", "https://u@h/", "--extra-index-url", "https://h/"}));
    EXPECT_TRUE(child.environment().empty());
}

TEST_F(ChildNetrc, RefusalsComeBeforeAnyFileAndNeverShowTheValue) {
    struct Case {
        Strings argv;
        std::string version;
        std::string says;
    };
    // Three refusals: one host (case and port ignored) with two different passwords; a password
    // with a blank, which needs quotes, while the callback reports 3.10; and a percent-encoded
    // character above Latin-1.
    for (const Case& c : std::vector<Case>{
             {{"--extra-index-url", "https://u:Xone1@h:1/a", "--extra-index-url", "https://u:Ytwo2@H:2/b"},
              "3.12",
              "name one host with different credentials"},
             {{"--extra-index-url", "https://u:with%20Zpass3@h/a"}, "3.10", "before 3.11"},
             {{"--extra-index-url", "https://u:%E2%82%AC@h/a"}, "3.12", "above U+00FF"},
         }) {
        try {
            // The refusal must come from the constructor, so no object exists to clean up a file
            // afterwards.
            pe::ChildCredentials child(c.argv, [&] { return c.version; });
            ADD_FAILURE() << "accepted " << c.argv[1];
        } catch (const support::InvalidValueError& e) {
            EXPECT_NE(e.message().find(c.says), std::string::npos) << e.message();
            for (const char* secret : {"Xone1", "Ytwo2", "Zpass3", "%E2"})
                EXPECT_EQ(e.message().find(secret), std::string::npos) << e.message();
        }
    }
    {
        // One credential spelt two ways is one.
        pe::ChildCredentials same(
            {"--extra-index-url", "https://u:a%2Fb@h/x", "--extra-index-url", "https://u:a/b@h/y"},
            [] { return std::string("3.11"); });
        // "a%2Fb" decodes to "a/b", so both URLs for h carry the same credential and yield a
        // single NETRC entry.
        EXPECT_EQ(same.environment().size(), 1u);
    }
    // TMPDIR must end empty: refusals wrote no file, and the accepted object removed its own when
    // destroyed.
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home / "tmp")) ++left;
    EXPECT_EQ(left, 0u);
}
