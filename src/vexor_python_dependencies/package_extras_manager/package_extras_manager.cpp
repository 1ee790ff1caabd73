#include "vexor_python_dependencies/package_extras_manager/package_extras_manager.hpp"

#include <cstdlib>
#include <sys/auxv.h>
#include <system_error>

#include "support/path.hpp"
#include "support/secrets.hpp"

namespace vexor_python_dependencies::package_extras_manager {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Where the running program lies, as the system reports it; without /proc, the
// path it was started by (still relative to the start-up working directory).
fs::path executable_path() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (!error) return path;
    const char* started_as = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    return started_as != nullptr ? fs::path(started_as) : fs::path();
}

std::string index_host() {
    std::optional<std::string> host = environment_value("VEXOR_INDEX_HOST");
    return host && !host->empty() ? *host : std::string(DEFAULT_INDEX_HOST);
}

std::vector<std::string> default_extras_from_environment() {
    std::optional<std::string> password = environment_value("INDEX_PASS");
    // Masked in everything the tool prints or logs from now on.
    if (password) support::register_secret(*password);
    return default_extras_pypi(index_host(), environment_value("INDEX_USER"), password);
}

}  // namespace

fs::path root_path_of(const fs::path& executable) {
    // The executable's folder is the installation folder; the root is above it.
    fs::path root = support::path_parent(support::path_parent(executable));
    std::error_code error;
    fs::path absolute = fs::absolute(root, error);
    if (error) return root;
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute : resolved;
}

std::vector<std::string> default_extras_pypi(const std::string& host, const std::optional<std::string>& user,
                                             const std::optional<std::string>& password) {
    std::string authority = host;
    if (user || password) authority = user.value_or("") + ":" + password.value_or("") + "@" + host;
    return {"https://" + authority + "/repository/pypi-all/simple",
            "https://" + authority + "/repository/pypi-snapshot/simple"};
}

const fs::path ROOT_PATH = root_path_of(executable_path());
const fs::path RUNTIME_FOLDER = ROOT_PATH / "runtime";
const fs::path RUNTIME_REQUIREMENTS = RUNTIME_FOLDER / "requirements_vexor_runtime.txt";
const fs::path SETUP_FOLDER = ROOT_PATH / "setup";
const fs::path DEFAULT_EXCLUDE_TXT = SETUP_FOLDER / "exclude.txt";
const std::vector<std::string> DEFAULT_EXTRAS_PYPI = default_extras_from_environment();
const std::vector<std::string> DEFAULT_TRUSTED_DOMAINS = {index_host()};

}  // namespace vexor_python_dependencies::package_extras_manager
