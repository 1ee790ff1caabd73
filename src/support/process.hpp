// Child processes started from an argument vector (never through a shell) and
// waited for.
#pragma once

#include <optional>
#include <sys/types.h>
#include <string>
#include <utility>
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

// A child that has been started and not yet waited for, so that the caller
// can work while it runs. Dropping it unfinished closes its output pipe and
// waits for it (no zombie is left).
class RunningProcess {
public:
    RunningProcess(RunningProcess&& other) noexcept;
    RunningProcess& operator=(RunningProcess&&) = delete;
    RunningProcess(const RunningProcess&) = delete;
    ~RunningProcess();

    // Reads all of the captured output, then waits for the child.
    ProcessResult finish();

private:
    friend RunningProcess start_process(const std::vector<std::string>&, Output, Output);
    RunningProcess(std::string program, pid_t pid, int output_fd)
        : program_(std::move(program)), pid_(pid), output_fd_(output_fd) {}

    std::string program_;
    pid_t pid_ = -1;      // -1 once waited for
    int output_fd_ = -1;  // the read end of the pipe, with Output::capture
};

// Starts argv[0] (looked up on PATH when it holds no "/") with default handling
// of SIGINT, SIGQUIT and SIGPIPE restored and an empty signal mask. Standard
// error can be inherited or discarded. Throws GeneralError
// "cannot run PROGRAM: reason" when the program cannot be started.
RunningProcess start_process(const std::vector<std::string>& argv, Output standard_output = Output::inherit,
                             Output standard_error = Output::inherit);

// start_process, then finish.
ProcessResult run_process(const std::vector<std::string>& argv, Output standard_output = Output::inherit,
                          Output standard_error = Output::inherit);

}  // namespace vexor_python_dependencies::support
