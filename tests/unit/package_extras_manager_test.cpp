#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "python_env/environment.hpp"
#include "support/errors.hpp"
#include "temp_folder.hpp"
#include "test_environment.hpp"
#include "vexor_python_dependencies/package_extras_manager/package_extras_manager.hpp"

namespace pem = vexor_python_dependencies::package_extras_manager;
namespace pe = vexor_python_dependencies::python_env;
namespace support = vexor_python_dependencies::support;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(ReleaseConfiguration, RootIsTheParentOfTheExecutablesFolder) {
    // This test program lies in the build folder, as the tool does.
    fs::path build = fs::weakly_canonical(VPD_BINARY_DIR);
    EXPECT_EQ(pem::ROOT_PATH, build.parent_path());
    EXPECT_EQ(pem::RUNTIME_REQUIREMENTS, build.parent_path() / "runtime" / "requirements_vexor_runtime.txt");
    EXPECT_EQ(pem::SETUP_FOLDER, build.parent_path() / "setup");
    EXPECT_EQ(pem::DEFAULT_EXCLUDE_TXT, build.parent_path() / "setup" / "exclude.txt");
}

TEST(ReleaseConfiguration, RootIsAbsoluteWithSymlinksResolvedAndMayNotExist) {
    const test_temp::Folder folder;
    const fs::path& base = folder.path();
    fs::create_directories(base / "real" / "bin");
    fs::create_directory_symlink(base / "real", base / "link");
    EXPECT_EQ(pem::root_path_of(base / "link" / "bin" / "tool"), fs::canonical(base / "real"));
    EXPECT_EQ(pem::root_path_of(base / "missing" / "bin" / "tool"), fs::canonical(base) / "missing");
    fs::path cwd = fs::current_path();
    fs::current_path(base / "link");
    EXPECT_EQ(pem::root_path_of(fs::path("bin") / "tool"), fs::canonical(base / "real"));
    fs::current_path(cwd);
}

TEST(ReleaseConfiguration, DefaultIndexUrlsCarryTheCredentialsAsGiven) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt user, password;
        std::string authority;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, "pypi.example"},
             {"ci", "s3cr%t@x", "ci:s3cr%t@x@pypi.example"},  // no percent-encoding
             {"ci", std::nullopt, "ci:@pypi.example"},
             {std::nullopt, "pw", ":pw@pypi.example"},
             {"", "", ":@pypi.example"},
             {" u ", " p ", " u : p @pypi.example"},  // no trimming
         }) {
        EXPECT_EQ(pem::default_extras_pypi("pypi.example", c.user, c.password),
                  (Strings{"https://" + c.authority + "/repository/pypi-all/simple",
                           "https://" + c.authority + "/repository/pypi-snapshot/simple"}))
            << c.authority;
    }
}

TEST(ReleaseConfiguration, DefaultsFollowTheEnvironmentAtStartUp) {
    const char* host_setting = std::getenv("VEXOR_INDEX_HOST");
    std::string host = host_setting != nullptr && *host_setting != '\0' ? host_setting : pem::DEFAULT_INDEX_HOST;
    EXPECT_EQ(pem::DEFAULT_TRUSTED_DOMAINS, Strings{host});
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    EXPECT_EQ(pem::DEFAULT_EXTRAS_PYPI, pem::default_extras_pypi(host, env("INDEX_USER"), env("INDEX_PASS")));
    EXPECT_STREQ(pem::DEFAULT_INDEX_HOST, "pypi.corvantis.internal");
}

namespace {

pem::GroupInput group(const fs::path& pinned_file, const std::string& name) {
    return pem::GroupInput({.requirements_path = pinned_file, .name = name, .groups = Strings{"numpy"}});
}

// The environment of an interpreter that cannot run: reading it fails, so an
// operation that fails otherwise has failed before reading it.
pe::PythonEnvironment unreadable_environment() {
    return pe::PythonEnvironment(pe::Interpreter("/nonexistent/python"));
}

}  // namespace

TEST(ProcessGroups, GroupsMustNameOnePinnedFileBeforeAnythingIsRead) {
    using Groups = std::vector<pem::GroupInput>;
    const pe::PythonEnvironment environment = unreadable_environment();
    // None of these files exists: the check comes first.
    EXPECT_THROW(pem::PackageExtrasManager::process_groups(environment, Groups{}), support::ConsistencyCheckFailure);
    EXPECT_THROW(
        pem::PackageExtrasManager::process_groups(environment, Groups{group("a.txt", "x"), group("b.txt", "y")}),
        support::ConsistencyCheckFailure);
    // A relative and an absolute path to one file are two values.
    fs::path absolute = fs::current_path() / "a.txt";
    EXPECT_THROW(
        pem::PackageExtrasManager::process_groups(environment, Groups{group("a.txt", "x"), group(absolute, "y")}),
        support::ConsistencyCheckFailure);
    // Spellings of one path value pass the check and fail reading the file.
    EXPECT_THROW(pem::PackageExtrasManager::process_groups(
                     environment, Groups{group("missing/a.txt", "x"), group("missing//./a.txt", "y")}, std::nullopt),
                 support::FileSystemError);
}

TEST(ComposeGroupsFromReqExtras, OneGroupPerExtraWithItsVariantAsTheRoot) {
    const test_temp::Folder folder;
    const pe::PythonEnvironment environment(
        pe::Interpreter("/nonexistent/python"),
        test_environment::installed(
            folder,
            {{"Tool_Kit", {"a; extra == \"fast\"", "b; extra == \"x-y\"", "c; extra == \"fast\""}, {"fast", "x-y"}}}));
    std::vector<std::pair<std::string, Strings>> groups;
    for (const pem::GroupInput& g :
         pem::PackageExtrasManager::compose_groups_from_req_extras(environment, "tool_kit", "pinned.txt")) {
        EXPECT_EQ(g.requirements_path(), fs::path("pinned.txt"));
        groups.emplace_back(g.name(), g.groups());
    }
    EXPECT_EQ(groups,
              (std::vector<std::pair<std::string, Strings>>{{"fast", {"tool-kit[fast]"}}, {"x-y", {"tool-kit[x-y]"}}}));
    // A requirement text that is no package fails before the environment is read.
    EXPECT_THROW(
        pem::PackageExtrasManager::compose_groups_from_req_extras(unreadable_environment(), "a[b][c]", "pinned.txt"),
        support::InvalidValueError);
}
