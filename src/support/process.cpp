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

ProcessResult run_process(const std::vector<std::string>& argv, Output standard_output, Output standard_error) {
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

    ProcessResult result;
    if (pipe_fds[0] >= 0) {
        char buffer[65536];
        while (true) {
            ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (n == 0) break;
            result.captured.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipe_fds[0]);
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw GeneralError("cannot wait for " + program + ": " + std::strerror(errno));
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace vexor_python_dependencies::support
