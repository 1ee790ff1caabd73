#include "support/signals.hpp"

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace vexor_python_dependencies::support::signals {
namespace {

constexpr int HANDLED[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t child_pid = 0;

// The registry of paths to remove, fixed in size so that the handler reads it
// without allocating. Changed only with the signals blocked.
struct Slot {
    char path[PATH_MAX];
    volatile sig_atomic_t order;  // 0 when free, else the registration number
};
constexpr int SLOTS = 16;
Slot slots[SLOTS];
sig_atomic_t next_order = 1;

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : HANDLED) sigaddset(&set, signal);
    return set;
}

void remove_registered() {
    // Newest first; async-signal-safe calls only.
    while (true) {
        int newest = -1;
        for (int i = 0; i < SLOTS; ++i)
            if (slots[i].order != 0 && (newest < 0 || slots[i].order > slots[newest].order)) newest = i;
        if (newest < 0) return;
        if (::unlink(slots[newest].path) != 0) ::rmdir(slots[newest].path);
        slots[newest].order = 0;
    }
}

void on_signal(int signal, siginfo_t* info, void*) {
    const int saved_errno = errno;
    const pid_t child = child_pid;
    if (child > 0) {
        // A terminal's interrupt reaches the whole foreground process group,
        // the child included (the kernel sends it: SI_KERNEL); anything else
        // is passed on, once.
        if (info == nullptr || info->si_code != SI_KERNEL) ::kill(child, signal);
        if (pending_signal == 0) pending_signal = signal;
        errno = saved_errno;
        return;
    }
    remove_registered();
    end_by(signal);
}

}  // namespace

void install_handlers() {
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_mask = handled_set();
    for (int signal : HANDLED) {
        struct sigaction previous {};
        // A signal ignored by whoever started the tool stays ignored, as a
        // shell's nohup expects.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int pending() {
    return pending_signal;
}

void throw_if_pending() {
    if (int signal = pending_signal) throw Interrupted(signal);
}

void end_by(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

Block::Block() {
    sigset_t set = handled_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

Block::~Block() {
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void set_child(pid_t pid) {
    child_pid = pid;
}
void clear_child() {
    child_pid = 0;
}

RemoveOnSignal::RemoveOnSignal(const std::string& path) {
    if (path.size() >= PATH_MAX) return;  // cannot be held; the tool's own paths are short
    Block block;
    for (int i = 0; i < SLOTS; ++i) {
        if (slots[i].order != 0) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].order = next_order++;
        slot_ = i;
        return;
    }
}

void RemoveOnSignal::release() {
    if (slot_ < 0) return;
    Block block;
    slots[slot_].order = 0;
    slot_ = -1;
}

}  // namespace vexor_python_dependencies::support::signals
