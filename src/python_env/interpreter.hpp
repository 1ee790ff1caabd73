// The Python interpreter the tool works on, and what only that interpreter can
// tell: its path list and its marker environment. It is asked once per process,
// in one child process, and the answer is kept.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexor_python_dependencies::python_env {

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

// Runs `program` once with `-c` (no isolation flag, so that it sees the path
// list a program of that environment sees) and reads its answer, whatever the
// environment prints around it and whatever its exit status after it.
// GeneralError when it cannot be run, fails before a whole answer, answers
// something unreadable, or is a Python older than 3.8 (naming both versions).
InterpreterInfo query_interpreter(const std::string& program);

// The interpreter the settings give, found once. Running pip or pip-tools needs
// only this, not the query below.
const std::string& interpreter_program();

// Where the interpreter `program` (as found) will most likely keep its
// distributions, when it is a virtual environment's: the site-packages folders
// of its prefix, spelt as it spells its path list, so that they can be read
// while it starts. Only a hint: nothing is taken from a folder the answer does
// not name. Empty for any other interpreter.
std::vector<std::filesystem::path> likely_site_folders(const std::string& program);

// Starts asking the interpreter the settings give, unless that is under way or
// done, so that the caller can work while it answers.
void begin_interpreter_query();

// The process-wide answer for the interpreter the settings give, asked on first
// use (or waited for, after begin_interpreter_query).
const InterpreterInfo& interpreter();

}  // namespace vexor_python_dependencies::python_env
