#include "python_env/interpreter.hpp"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "support/errors.hpp"
#include "support/log.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::python_env {
namespace {

using support::GeneralError;

// Where the answer starts and ends: a .pth file run at start-up may print
// to standard output before the program does, and a function it registers
// with atexit after.
constexpr std::string_view BEGIN_MARK = "\n@@vexor-python-env:begin@@";
constexpr std::string_view END_MARK = "@@vexor-python-env:end@@";

// The first statements check the version, in code that Python 2.7 still
// compiles (the whole program must), so that an interpreter too old for the
// rest says so instead of failing with a traceback (3.7 is the oldest the
// rest of the program runs on).
// Every text travels as the hex of its bytes (file-system bytes for paths, so
// that an undecodable entry survives the trip), which also spares importing
// json. The path list leaves out the working folder that -c puts first (no
// installed location; 3.11 and later leave it out themselves under safe_path).
// The marker variables are computed as packaging's
// default_environment(); for CPython on Linux and macOS the platform module's
// values are read from os.uname() and sys.version directly, because importing
// it (and the re module it needs) costs more than the rest of the query.
constexpr const char* QUERY_PROGRAM = R"(import sys
if sys.version_info < (3, 7):
    sys.stdout.write('\n@@vexor-python-env:begin@@{"unsupported_version": "%d.%d.%d", "oldest_version": "3.7"}'
                     '@@vexor-python-env:end@@\n' % tuple(sys.version_info[:3]))
    sys.stdout.flush()
    sys.exit(0)
import os
def h(p):
    return os.fsencode(p).hex()
def t(s):
    return s.encode("utf-8", "surrogateescape").decode("utf-8", "replace").encode("utf-8").hex()
v = sys.implementation.version
iv = "%d.%d.%d" % (v.major, v.minor, v.micro)
if v.releaselevel != "final":
    iv += v.releaselevel[0] + str(v.serial)
u = os.uname() if hasattr(os, "uname") else ()
w = sys.version
pv = ""
for c in w:
    if not (c.isascii() and (c.isalnum() or c in "_.+")):
        break
    pv += c
if (sys.implementation.name == "cpython" and sys.platform in ("linux", "darwin") and any(u)
        and u[0] not in ("OpenVMS", "Microsoft") and "PyPy" not in w and "IronPython" not in w
        and pv and "(" in w and "[" in w):
    b = lambda x: "" if x == "unknown" else x
    pl = pv.split(".")
    if len(pl) == 2:
        pl.append("0")
    sysname, release, version, machine = b(u[0]), b(u[2]), b(u[3]), b(u[4])
    full, impl, short = ".".join(pl), "CPython", ".".join(pl[:2])
else:
    import platform
    sysname, release, version, machine = platform.system(), platform.release(), platform.version(), platform.machine()
    full, impl = platform.python_version(), platform.python_implementation()
    short = ".".join(platform.python_version_tuple()[:2])
env = {
    "implementation_name": sys.implementation.name,
    "implementation_version": iv,
    "os_name": os.name,
    "platform_machine": machine,
    "platform_release": release,
    "platform_system": sysname,
    "platform_version": version,
    "python_full_version": full,
    "platform_python_implementation": impl,
    "python_version": short,
    "sys_platform": sys.platform,
}
q = lambda x: '"' + x + '"'
path = sys.path if getattr(sys.flags, "safe_path", False) else sys.path[1:]
answer = '{"path": [' + ", ".join(q(h(p)) for p in path if isinstance(p, (str, bytes))) + "], "
answer += '"prefix": ' + q(h(sys.prefix)) + ', "base_prefix": ' + q(h(getattr(sys, "base_prefix", sys.prefix)))
answer += ', "marker_environment": {' + ", ".join(q(k) + ": " + q(t(x)) for k, x in env.items()) + "}}"
sys.stdout.write("\n@@vexor-python-env:begin@@" + answer + "@@vexor-python-env:end@@\n")
sys.stdout.flush()
)";

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// What execvp searches when PATH is unset.
constexpr const char* DEFAULT_SEARCH_PATH = "/bin:/usr/bin";

// Where posix_spawnp would find `name`: the first PATH entry holding it as an
// executable file (an empty entry is the working directory).
std::optional<std::string> path_lookup(const std::string& name, const std::string& search_path) {
    for (const auto& entry : support::split(search_path, ":")) {
        std::string candidate = entry.empty() ? name : entry + "/" + name;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

bool found_on_path(const std::string& name, const std::string& search_path) {
    return path_lookup(name, search_path).has_value();
}

bool runnable(const std::string& program, const std::string& search_path) {
    if (program.find('/') != std::string::npos) return is_executable_file(program);
    return found_on_path(program, search_path);
}

std::filesystem::path from_hex(const nlohmann::json& value) {
    const std::string& hex = value.get_ref<const std::string&>();
    if (hex.size() % 2 != 0) throw GeneralError("odd hex text");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw GeneralError("bad hex digit");
    };
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return std::filesystem::path(bytes);
}

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string find_interpreter(const std::optional<std::string>& vexor_python,
                             const std::optional<std::string>& virtual_env,
                             const std::optional<std::string>& search_path) {
    const std::string path_list = search_path.value_or(DEFAULT_SEARCH_PATH);
    if (vexor_python && !vexor_python->empty()) {
        if (runnable(*vexor_python, path_list)) return *vexor_python;
        throw GeneralError("No Python interpreter found (tried VEXOR_PYTHON=" + *vexor_python + ")");
    }
    if (virtual_env && !virtual_env->empty()) {
        std::string program = *virtual_env + "/bin/python";
        if (is_executable_file(program)) return program;
        throw GeneralError("No Python interpreter found (tried " + program + " of VIRTUAL_ENV)");
    }
    for (const char* name : {"python3", "python"})
        if (found_on_path(name, path_list)) return name;
    throw GeneralError("No Python interpreter found (tried python3 and python on PATH)");
}

namespace {

// Far more than any real answer (a path list and a few names); an interpreter
// that prints without end is stopped there instead of filling the memory.
constexpr std::size_t MAX_ANSWER_BYTES = 16 << 20;

support::RunningProcess start_query(const std::string& program) {
    support::log::debug("Asking " + program + " for its path list and marker environment");
    support::ProcessOptions options;
    options.standard_output = support::Output::capture;
    options.capture_limit = MAX_ANSWER_BYTES;
    return support::start_process({program, "-c", QUERY_PROGRAM}, options);
}

// The text between the marks, when the output holds a whole answer: the last
// begin mark before the last end mark, so that what start-up printed before it
// and what exit printed after it are passed over.
std::optional<std::string_view> whole_answer(std::string_view output) {
    const std::size_t end = output.rfind(END_MARK);
    if (end == std::string_view::npos) return std::nullopt;
    const std::size_t begin = output.rfind(BEGIN_MARK, end);
    if (begin == std::string_view::npos) return std::nullopt;
    return output.substr(begin + BEGIN_MARK.size(), end - begin - BEGIN_MARK.size());
}

InterpreterInfo read_answer(const std::string& program, const support::ProcessResult& result) {
    if (result.over_limit)
        throw GeneralError("The Python interpreter " + program + " printed more than " +
                           std::to_string(MAX_ANSWER_BYTES >> 20) + " MiB instead of describing its environment");
    std::string how = result.exit_status ? "exit status " + std::to_string(*result.exit_status)
                                         : "signal " + std::to_string(result.signal);
    const auto text = whole_answer(result.captured);
    if (!text) {
        if (!result.succeeded())
            throw GeneralError("The Python interpreter " + program + " failed to describe its environment (" + how +
                               ")");
        throw GeneralError("The Python interpreter " + program + " gave no description of its environment");
    }
    // What ends the process after a whole answer (an atexit function of the
    // environment) does not take the answer back.
    if (!result.succeeded()) support::log::debug("The Python interpreter " + program + " ended with " + how);
    InterpreterInfo info;
    info.program = program;
    std::optional<std::string> too_old;
    try {
        auto answer = nlohmann::json::parse(*text);
        if (answer.contains("unsupported_version")) {
            too_old = "The Python interpreter " + program + " is Python " +
                      answer.at("unsupported_version").get<std::string>() + "; the oldest Python this tool reads is " +
                      answer.at("oldest_version").get<std::string>();
        } else {
            for (const auto& entry : answer.at("path")) info.path.push_back(from_hex(entry));
            info.prefix = from_hex(answer.at("prefix"));
            info.base_prefix = from_hex(answer.at("base_prefix"));
            for (const auto& [key, value] : answer.at("marker_environment").items())
                info.marker_environment[key] = from_hex(value).native();
        }
    } catch (const nlohmann::json::exception& e) {
        throw GeneralError("The Python interpreter " + program + " described its environment unreadably: " +
                           e.what());
    } catch (const GeneralError& e) {
        throw GeneralError("The Python interpreter " + program + " described its environment unreadably: " +
                           e.what());
    }
    if (too_old) throw GeneralError(*too_old);
    return info;
}

// The query of the process-wide interpreter while it runs.
std::optional<support::RunningProcess>& pending_query() {
    static std::optional<support::RunningProcess> pending;
    return pending;
}

// Set once the answer is kept, so that nothing starts the query again.
bool answered = false;

}  // namespace

InterpreterInfo query_interpreter(const std::string& program) {
    return read_answer(program, start_query(program).finish());
}

const std::string& interpreter_program() {
    static const std::string program = find_interpreter(
        environment_value("VEXOR_PYTHON"), environment_value("VIRTUAL_ENV"), environment_value("PATH"));
    return program;
}

std::vector<std::filesystem::path> likely_site_folders(const std::string& program) {
    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    std::string executable = program;
    if (program.find('/') == std::string::npos) {
        auto found = path_lookup(program, environment_value("PATH").value_or(DEFAULT_SEARCH_PATH));
        if (!found) return folders;
        executable = *found;
    }
    // The interpreter takes its prefix from its own location made absolute
    // without resolving links (os.path.abspath), one level above bin/.
    std::error_code error;
    fs::path absolute = fs::absolute(executable, error);
    if (error) return folders;
    const fs::path bin = absolute.lexically_normal().parent_path();
    const fs::path prefix = bin.parent_path();
    if (!fs::exists(bin / "pyvenv.cfg", error) && !fs::exists(prefix / "pyvenv.cfg", error)) return folders;
    std::vector<std::pair<dev_t, ino_t>> seen;  // lib64 is often a link to lib
    for (const char* lib : {"lib", "lib64"}) {
        std::vector<fs::path> versions;
        for (fs::directory_iterator it(prefix / lib, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().native().starts_with("python")) versions.push_back(it->path());
        std::sort(versions.begin(), versions.end());
        for (const auto& version : versions) {
            struct stat info {};
            fs::path site = version / "site-packages";
            if (::stat(site.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            if (std::find(seen.begin(), seen.end(), std::pair{info.st_dev, info.st_ino}) != seen.end()) continue;
            seen.emplace_back(info.st_dev, info.st_ino);
            folders.push_back(site);
        }
    }
    return folders;
}

void begin_interpreter_query() {
    if (!answered && !pending_query()) pending_query().emplace(start_query(interpreter_program()));
}

const InterpreterInfo& interpreter() {
    static const InterpreterInfo info = [] {
        begin_interpreter_query();
        support::RunningProcess running = std::move(*pending_query());
        pending_query().reset();
        return read_answer(interpreter_program(), running.finish());
    }();
    answered = true;
    return info;
}

}  // namespace vexor_python_dependencies::python_env
