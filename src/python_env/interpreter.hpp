// The Python interpreter the tool works on, and what only that interpreter can
// tell: its path list and its marker environment, asked in one child process
// (the program of interpreter_query.py).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/process.hpp"

namespace vexor_python_dependencies::python_env {

// What the interpreter answers about itself.
struct InterpreterInfo {
    // The program as found (never with its symbolic links resolved: a virtual
    // environment's bin/python is one); every later child process runs it.
    std::string program;
    // sys.path in order, each entry as the interpreter holds it, less the
    // working directory that -c puts first.
    std::vector<std::filesystem::path> path;
    std::filesystem::path prefix;
    std::filesystem::path base_prefix;
    // Every marker variable as the interpreter's own packaging library would
    // compute it; "extra" is never present.
    std::map<std::string, std::string> marker_environment;
};

// What the settings give, in this order: VEXOR_PYTHON when set, else
// $VIRTUAL_ENV/bin/python when VIRTUAL_ENV is set, else python3 then python on
// PATH. Each argument is the value of that variable (none when unset). Throws
// GeneralError "No Python interpreter found (tried ...)" naming what was tried.
std::string find_interpreter(const std::optional<std::string>& vexor_python,
                             const std::optional<std::string>& virtual_env,
                             const std::optional<std::string>& search_path);

// The interpreter a command works on. It is found, and asked, only once the
// command first needs it, so that whatever fails before fails without it:
// running pip or pip-tools needs its program alone, and resolving asks its
// answer only for the Python version that quoting a netrc value depends on.
// The answer is asked once and kept.
class Interpreter {
public:
    // The interpreter `program` (as found).
    explicit Interpreter(std::string program);
    // The one find_interpreter gives for these values, found on first use.
    Interpreter(std::optional<std::string> vexor_python, std::optional<std::string> virtual_env,
                std::optional<std::string> search_path);
    // The one the settings give: VEXOR_PYTHON, VIRTUAL_ENV and PATH as the
    // process environment holds them now.
    static Interpreter from_settings();

    // Its program, found on first use (GeneralError as find_interpreter).
    const std::string& program() const;

    // Starts asking it, unless that is under way or done, so that the caller
    // can work while it answers.
    void begin_query() const;

    // Its answer, asked now or waited for after begin_query. The interpreter
    // runs with `-c` and no isolation flag, so that it sees the path list a
    // program of that environment sees; its answer is read whatever the
    // environment prints around it and whatever its exit status after it.
    // GeneralError when it cannot be run, fails before a whole answer,
    // answers something unreadable, or is a Python older than 3.7 (naming
    // both versions).
    const InterpreterInfo& info() const;

private:
    struct Settings {
        std::optional<std::string> vexor_python;
        std::optional<std::string> virtual_env;
        std::optional<std::string> search_path;
    };
    // The settings until the program is found from them.
    mutable std::variant<Settings, std::string> program_;
    mutable std::optional<support::RunningProcess> pending_;  // the query while it runs
    mutable std::optional<InterpreterInfo> info_;
};

// Where the interpreter `program` (as found) will most likely keep its
// distributions, when it is a virtual environment's: the site-packages
// folders of its prefix, spelt as it spells its path list, so that they can
// be read while it starts. Only a hint: nothing is taken from a folder the
// answer does not name. Empty for any other interpreter.
std::vector<std::filesystem::path> likely_site_folders(const std::string& program);

}  // namespace vexor_python_dependencies::python_env
