#include "support/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/signals.hpp"

extern char** environ;

namespace vexor_python_dependencies::support {
namespace {

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// The tool's environment with `settings` ("NAME=value") put over it.
std::vector<std::string> child_environment(const std::vector<std::string>& settings) {
    std::vector<std::string> out;
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& setting : settings) replaced |= name_of(setting) == name_of(text);
        if (!replaced) out.emplace_back(text);
    }
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

RunningProcess start_process(const std::vector<std::string>& argv, Output standard_output, Output standard_error) {
    ProcessOptions options;
    options.standard_output = standard_output;
    options.standard_error = standard_error;
    return start_process(argv, options);
}

RunningProcess start_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty()) throw GeneralError("cannot run a program without a name");
    if (options.standard_error == Output::capture) throw GeneralError("standard error cannot be captured");
    signals::throw_if_pending();
    const std::string& program = argv.front();
    const Output standard_output = options.standard_output;

    std::vector<char*> args = pointers(argv);
    std::vector<std::string> environment_texts;
    std::vector<char*> environment;
    if (!options.environment.empty()) {
        environment_texts = child_environment(options.environment);
        environment = pointers(environment_texts);
    }

    SpawnSetup setup;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    if (standard_output == Output::discard)
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.standard_error == Output::discard)
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.null_input) posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    int pipe_fds[2] = {-1, -1};
    if (standard_output == Output::capture) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            throw GeneralError("cannot run " + program + ": " + std::strerror(errno));
        posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], STDOUT_FILENO);
    }

    pid_t pid = 0;
    int rc = 0;
    {
        // A signal that arrives from here on finds the child known, so it is
        // passed on instead of ending the tool with the child left running.
        signals::Block block;
        rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, args.data(),
                            environment.empty() ? environ : environment.data());
        if (rc == 0) signals::set_child(pid);
    }
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    if (rc != 0) {
        if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
        throw GeneralError("cannot run " + program + ": " + std::strerror(rc));
    }

    return RunningProcess(program, pid, pipe_fds[0], options.capture_limit);
}

RunningProcess::RunningProcess(RunningProcess&& other) noexcept
    : program_(std::move(other.program_)),
      pid_(other.pid_),
      output_fd_(other.output_fd_),
      capture_limit_(other.capture_limit_) {
    other.pid_ = -1;
    other.output_fd_ = -1;
}

RunningProcess::~RunningProcess() {
    if (output_fd_ >= 0) ::close(output_fd_);
    if (pid_ >= 0) reap();
}

std::optional<int> RunningProcess::reap() {
    // Waited for without reaping first, so that its pid cannot be reused
    // while a signal handler may still pass a signal on to it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    int status = 0;
    pid_t reaped = -1;
    {
        signals::Block block;
        signals::clear_child();
        while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {}
    }
    pid_ = -1;
    if (reaped < 0) return std::nullopt;
    return status;
}

ProcessResult RunningProcess::finish() {
    if (pid_ < 0) throw GeneralError("cannot wait for " + program_ + " twice");
    ProcessResult result;
    if (output_fd_ >= 0) {
        // One byte past the limit tells output over it; a failing read ends
        // the output as its end would.
        const std::size_t limit = capture_limit_ != 0 ? capture_limit_ + 1 : std::numeric_limits<std::size_t>::max();
        result.captured.resize(read_to_end(output_fd_, result.captured, limit).size);
        if (capture_limit_ != 0 && result.captured.size() > capture_limit_) {
            result.captured.resize(capture_limit_);
            result.over_limit = true;
            ::kill(pid_, SIGKILL);
        }
        ::close(output_fd_);
        output_fd_ = -1;
    }

    const std::optional<int> status = reap();
    signals::throw_if_pending();
    if (!status) throw GeneralError("cannot wait for " + program_ + ": " + std::strerror(errno));
    if (WIFEXITED(*status)) {
        result.exit_status = WEXITSTATUS(*status);
    } else if (WIFSIGNALED(*status)) {
        result.signal = WTERMSIG(*status);
    }
    return result;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    return start_process(argv, options).finish();
}

ProcessResult run_process(const std::vector<std::string>& argv, Output standard_output, Output standard_error) {
    return start_process(argv, standard_output, standard_error).finish();
}

}  // namespace vexor_python_dependencies::support
