/*
 * Builds the environment from an interpreter; installed() reads the installed distributions on its
 * first call only and keeps them in the mutable optional for every later call.
 */
#include "python_env/environment.hpp"

#include <utility>
#include <vector>

namespace vexor_python_dependencies::python_env {

PythonEnvironment::PythonEnvironment(Interpreter interpreter) : interpreter_(std::move(interpreter)) {}

PythonEnvironment::PythonEnvironment(Interpreter interpreter, InstalledEnvironment installed)
    : interpreter_(std::move(interpreter)), installed_(std::move(installed)) {}

PythonEnvironment PythonEnvironment::from_settings() {
    return PythonEnvironment(Interpreter::from_settings());
}

const InstalledEnvironment& PythonEnvironment::installed() const {
    if (!installed_) {
        // The query is started before the folder scans so that they run during the interpreter's
        // start-up; those scans are then handed to the InstalledEnvironment constructor along with
        // the interpreter.
        interpreter_.begin_query();
        std::vector<PathEntryScan> read_ahead;
        for (const auto& folder : likely_site_folders(interpreter_.program())) read_ahead.emplace_back(folder);
        installed_.emplace(interpreter_, std::move(read_ahead));
    }
    return *installed_;
}

}  // namespace vexor_python_dependencies::python_env
