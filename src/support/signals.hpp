// How the tool ends on SIGINT, SIGTERM and SIGHUP. A child that is running
// gets the signal too and is waited for; the tool then unwinds, so that what it
// made (temp files, netrc files) is removed, and ends by the same signal. With
// no child running, the files registered here are removed and the tool ends at
// once. Nothing the tool started outlives it.
#pragma once

#include <csignal>
#include <exception>
#include <string>
#include <sys/types.h>

namespace vexor_python_dependencies::support::signals {

// Installs the handlers; called once, first thing in main. Without it (unit
// tests) the signals keep their default handling.
void install_handlers();

// Thrown where a child ended after one of the signals, so that unwinding
// removes what the tool made before it ends by that signal.
class Interrupted : public std::exception {
public:
    explicit Interrupted(int signal) : signal_(signal) {}
    int signal() const noexcept { return signal_; }
    const char* what() const noexcept override { return "interrupted"; }

private:
    int signal_;
};

// The signal received and not acted on yet; 0 for none.
int pending();
// Throws Interrupted when a signal is pending.
void throw_if_pending();
// Ends the process by `signal` (default handling restored); 128 + signal
// should that return.
[[noreturn]] void end_by(int signal);

// Holds the three signals back while alive; they arrive when it ends.
class Block {
public:
    Block();
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

private:
    sigset_t previous_;
};

// The child that the signals are passed on to, while it runs. Set and cleared
// with the signals blocked (see process.cpp).
void set_child(pid_t pid);
void clear_child();

// A file or (empty) folder that is removed when one of the signals ends the
// tool while it is registered. Paths are removed in the reverse order of
// registration, so a file goes before the folder holding it.
class RemoveOnSignal {
public:
    explicit RemoveOnSignal(const std::string& path);
    ~RemoveOnSignal() { release(); }
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    // Forgets the path (it is gone, or has become the tool's output).
    void release();

private:
    int slot_ = -1;
};

}  // namespace vexor_python_dependencies::support::signals
