// The Python environment a command works on: its interpreter and the
// distributions installed along that interpreter's path list.
#pragma once

#include <optional>

#include "python_env/installed.hpp"
#include "python_env/interpreter.hpp"

namespace vexor_python_dependencies::python_env {

// The interpreter and its installed environment, each read only once the
// command first needs it (whatever fails before, such as an unreadable group
// definition, fails without them), then kept for the rest of the command.
class PythonEnvironment {
public:
    explicit PythonEnvironment(Interpreter interpreter);
    // One whose installed environment is read already.
    PythonEnvironment(Interpreter interpreter, InstalledEnvironment installed);
    // That of the interpreter the settings give (Interpreter::from_settings).
    static PythonEnvironment from_settings();

    const Interpreter& interpreter() const { return interpreter_; }

    // The distributions installed along the interpreter's path list, read on
    // first use. The interpreter's start-up is most of the cost of its
    // answer, so the folders it will most likely name (likely_site_folders)
    // are read while it starts, and the rest of its path list after.
    const InstalledEnvironment& installed() const;

private:
    Interpreter interpreter_;
    mutable std::optional<InstalledEnvironment> installed_;
};

}  // namespace vexor_python_dependencies::python_env
