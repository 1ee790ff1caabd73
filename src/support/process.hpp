// Child processes started from an argument vector (never through a shell) and
// waited for. While one runs, SIGINT, SIGTERM and SIGHUP are passed on to it
// (see signals.hpp), and waiting for it ends in signals::Interrupted once it
// has ended after one.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vexor_python_dependencies::support {

enum class Output { inherit, discard, capture };

struct ProcessResult {
    // The exit status, or none when a signal ended the child.
    std::optional<int> exit_status;
    int signal = 0;        // the signal that ended the child, when exit_status is none
    std::string captured;  // standard output, with Output::capture
    // The capture limit was reached: the child was killed and `captured`
    // holds its first bytes only.
    bool over_limit = false;

    bool succeeded() const { return exit_status && *exit_status == 0; }
};

struct ProcessOptions {
    Output standard_output = Output::inherit;
    Output standard_error = Output::inherit;  // inherit or discard
    // Standard input from the null device instead of the tool's own, so that
    // no prompt ever waits on a terminal.
    bool null_input = false;
    // "NAME=value" settings for this child alone, over the tool's environment.
    std::vector<std::string> environment;
    // With Output::capture, the most bytes read before the child is killed
    // (0: no limit).
    std::size_t capture_limit = 0;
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

    // Reads all of the captured output, then waits for the child. Throws
    // signals::Interrupted when the tool received a signal meanwhile.
    ProcessResult finish();

private:
    friend RunningProcess start_process(const std::vector<std::string>&, const ProcessOptions&);
    RunningProcess(std::string program, pid_t pid, int output_fd, std::size_t capture_limit)
        : program_(std::move(program)), pid_(pid), output_fd_(output_fd), capture_limit_(capture_limit) {}
    // Waits for the child and reaps it; its wait status, none when waiting failed.
    std::optional<int> reap();

    std::string program_;
    pid_t pid_ = -1;      // -1 once waited for
    int output_fd_ = -1;  // the read end of the pipe, with Output::capture
    std::size_t capture_limit_ = 0;
};

// Starts argv[0] (looked up on PATH when it holds no "/") with default handling
// of SIGINT, SIGQUIT and SIGPIPE restored and an empty signal mask, in the
// tool's own process group (so that it keeps the terminal). Throws
// GeneralError "cannot run PROGRAM: reason" when the program cannot be
// started, and signals::Interrupted when a signal is pending already.
RunningProcess start_process(const std::vector<std::string>& argv, const ProcessOptions& options);
RunningProcess start_process(const std::vector<std::string>& argv, Output standard_output = Output::inherit,
                             Output standard_error = Output::inherit);

// start_process, then finish.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options);
ProcessResult run_process(const std::vector<std::string>& argv, Output standard_output = Output::inherit,
                          Output standard_error = Output::inherit);

}  // namespace vexor_python_dependencies::support
