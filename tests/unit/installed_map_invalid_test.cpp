// An installed distribution that declares a requirement the parser rejects,
// under an extra: the graph leaves it out, reading the extras fails.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "python_env/pep508.hpp"
#include "support/log.hpp"
#include "test_venv.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"
#include "vexor_python_dependencies/requirement_generator/group_generator.hpp"

using namespace vexor_python_dependencies::requirement_generator;
using vexor_python_dependencies::python_env::InvalidRequirement;
namespace vlog = vexor_python_dependencies::support::log;
using ::testing::HasSubstr;

namespace {

// The version after "==" is missing, so the parser rejects the line; its marker places it under
// extra x.
const std::string BAD = "spam ==; extra == \"x\"";

// Registers an environment once for the whole test program. Broken_Dist declares ok-dep, the bad
// line and later under x; ok-dep and later are installed with no requirements.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_venv::Environment({
    {"Broken_Dist", {"ok-dep", BAD, "later; extra == \"x\""}, {"x"}},
    {"ok-dep", {}},
    {"later", {}},
}));

// Returns the message of an InvalidRequirement thrown by the action, or "(no error)" when nothing
// is thrown, so a missing failure shows up as a failed substring match. Any other exception
// propagates.
std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const InvalidRequirement& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(InstalledInvalidRequirement, ExtrasFailNamingTheDistributionAndTheText) {
    // The lowercase, dashed name still finds Broken_Dist, and the message keeps the distribution's
    // own spelling and the rejected text.
    std::string message = failure_of([] { DependencyMap::fetch_extras_for_installed_package(Package("broken-dist")); });
    EXPECT_THAT(message, HasSubstr("Broken_Dist"));
    EXPECT_THAT(message, HasSubstr(BAD));
}

TEST(InstalledInvalidRequirement, MapWithoutExtrasIsMadeMapWithExtrasIsNot) {
    vlog::Capture capture;
    DependencyMap map = DependencyMap::from_installed(false);
    EXPECT_EQ(map.get(Package("broken-dist")).size(), 1u);  // ok-dep, the rest of its requirements
    // The same environment read with extras throws instead of leaving the line out.
    EXPECT_THAT(failure_of([] { DependencyMap::from_installed(true); }), HasSubstr("Broken_Dist"));
}

TEST(InstalledInvalidRequirement, GroupsFailBeforeAnyGroupEvenForNoGroups) {
    // An empty group list still throws, so the installed requirements are read before any group is
    // looked at.
    EXPECT_THAT(failure_of([] { GroupGenerator::generate_groups({}); }), HasSubstr("Broken_Dist"));
}
