// Child processes started from an argument vector (never through a shell) and
// waited for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexor_python_dependencies::support {

enum class Output { inherit, discard, capture };

struct ProcessResult {
    // The exit status, or none when a signal ended the child.
    std::optional<int> exit_status;
    int signal = 0;  // the signal that ended the child, when exit_status is none
    std::string captured;  // standard output, with Output::capture

    bool succeeded() const { return exit_status && *exit_status == 0; }
};

// Runs argv[0] (looked up on PATH when it holds no "/") with default handling
// of SIGINT, SIGQUIT and SIGPIPE restored and an empty signal mask. Standard
// error can be inherited or discarded. Throws GeneralError
// "cannot run PROGRAM: reason" when the program cannot be started.
ProcessResult run_process(const std::vector<std::string>& argv, Output standard_output = Output::inherit,
                          Output standard_error = Output::inherit);

}  // namespace vexor_python_dependencies::support
