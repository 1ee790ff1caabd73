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

// The program the interpreter runs, from interpreter_query.py, which the build
// makes into this string literal.
constexpr const char* QUERY_PROGRAM =
#include "interpreter_query.inc"
    ;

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
    auto digit = [](char c) {
        const int value = support::hex_digit_value(c);
        if (value < 0) throw GeneralError("bad hex digit");
        return value;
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
        throw GeneralError("The Python interpreter " + program + " described its environment unreadably: " + e.what());
    } catch (const GeneralError& e) {
        throw GeneralError("The Python interpreter " + program + " described its environment unreadably: " + e.what());
    }
    if (too_old) throw GeneralError(*too_old);
    return info;
}

}  // namespace

Interpreter::Interpreter(std::string program) : program_(std::move(program)) {}

Interpreter::Interpreter(std::optional<std::string> vexor_python, std::optional<std::string> virtual_env,
                         std::optional<std::string> search_path)
    : program_(Settings{std::move(vexor_python), std::move(virtual_env), std::move(search_path)}) {}

Interpreter Interpreter::from_settings() {
    return Interpreter(environment_value("VEXOR_PYTHON"), environment_value("VIRTUAL_ENV"), environment_value("PATH"));
}

const std::string& Interpreter::program() const {
    if (const auto* settings = std::get_if<Settings>(&program_))
        program_ = find_interpreter(settings->vexor_python, settings->virtual_env, settings->search_path);
    return std::get<std::string>(program_);
}

void Interpreter::begin_query() const {
    if (!info_ && !pending_) pending_.emplace(start_query(program()));
}

const InterpreterInfo& Interpreter::info() const {
    if (!info_) {
        begin_query();
        support::RunningProcess running = std::move(*pending_);
        pending_.reset();
        info_ = read_answer(program(), running.finish());
    }
    return *info_;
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
    // The folders taken, by identity: lib64 is often a link to lib.
    struct FolderId {
        dev_t device;
        ino_t inode;
        bool operator==(const FolderId&) const = default;
    };
    std::vector<FolderId> seen;
    for (const char* lib : {"lib", "lib64"}) {
        std::vector<fs::path> versions;
        for (fs::directory_iterator it(prefix / lib, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().native().starts_with("python")) versions.push_back(it->path());
        std::sort(versions.begin(), versions.end());
        for (const auto& version : versions) {
            struct stat info {};
            fs::path site = version / "site-packages";
            if (::stat(site.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            const FolderId id{info.st_dev, info.st_ino};
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
            folders.push_back(site);
        }
    }
    return folders;
}

}  // namespace vexor_python_dependencies::python_env
