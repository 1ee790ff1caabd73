#include "support/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/errors.hpp"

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

}  // namespace

RunningProcess start_process(const std::vector<std::string>& argv, Output standard_output, Output standard_error) {
    if (argv.empty()) throw GeneralError("cannot run a program without a name");
    if (standard_error == Output::capture) throw GeneralError("standard error cannot be captured");
    const std::string& program = argv.front();

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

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
    if (standard_error == Output::discard)
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    int pipe_fds[2] = {-1, -1};
    if (standard_output == Output::capture) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            throw GeneralError("cannot run " + program + ": " + std::strerror(errno));
        posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], STDOUT_FILENO);
    }

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, args.data(), environ);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    if (rc != 0) {
        if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
        throw GeneralError("cannot run " + program + ": " + std::strerror(rc));
    }

    return RunningProcess(program, pid, pipe_fds[0]);
}

RunningProcess::RunningProcess(RunningProcess&& other) noexcept
    : program_(std::move(other.program_)), pid_(other.pid_), output_fd_(other.output_fd_) {
    other.pid_ = -1;
    other.output_fd_ = -1;
}

RunningProcess::~RunningProcess() {
    if (output_fd_ >= 0) ::close(output_fd_);
    if (pid_ < 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

ProcessResult RunningProcess::finish() {
    if (pid_ < 0) throw GeneralError("cannot wait for " + program_ + " twice");
    ProcessResult result;
    if (output_fd_ >= 0) {
        char buffer[65536];
        while (true) {
            ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (n == 0) break;
            result.captured.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(output_fd_);
        output_fd_ = -1;
    }

    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            throw GeneralError("cannot wait for " + program_ + ": " + std::strerror(errno));
        }
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ProcessResult run_process(const std::vector<std::string>& argv, Output standard_output, Output standard_error) {
    return start_process(argv, standard_output, standard_error).finish();
}

}  // namespace vexor_python_dependencies::support
