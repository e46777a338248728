// Ending the program when the user asks: SIGINT, SIGTERM, or Escape on the
// terminal. The terminal is put in non-canonical no-echo mode so that a single
// key press is seen; its settings are restored however the process ends.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/process.h"

namespace platform {

namespace {

// The terminal settings found at start. Signal handlers read them, so they
// live in plain static storage that is written once before any handler runs.
struct Terminal {
    termios saved{};
    termios watching{};
    volatile sig_atomic_t changed = 0;
};

Terminal& terminal() {
    static Terminal t;
    return t;
}

void restore_terminal() {
    Terminal& t = terminal();
    if (t.changed) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
        t.changed = 0;
    }
}

extern "C" void on_quit_signal(int sig) {
    restore_terminal();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// After a stop (Ctrl+Z) the shell may have reset the terminal.
extern "C" void on_continue(int) {
    Terminal& t = terminal();
    if (t.changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &t.watching);
}

void install(int sig, void (*handler)(int)) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

bool more_input_within(int milliseconds) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

// Reads key presses; a lone Escape ends the process. Arrow and function keys
// also begin with the Escape character, but the rest of their sequence
// follows at once: such sequences are read and passed over.
void watch_for_escape() {
    for (;;) {
        unsigned char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;   // terminal gone: nothing more to watch
        if (c != 0x1B) continue;
        if (more_input_within(30)) {
            char rest[64];
            while (more_input_within(5) && ::read(STDIN_FILENO, rest, sizeof rest) > 0) {
            }
            continue;
        }
        on_quit_signal(SIGINT);
    }
}

bool in_foreground_of_terminal() {
    return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

}  // namespace

void install_quit_handlers() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;

    // SIGINT and SIGTERM end the process as they always would; the handler
    // only puts the terminal back first.
    install(SIGINT, on_quit_signal);
    install(SIGTERM, on_quit_signal);
    install(SIGHUP, on_quit_signal);

    if (!in_foreground_of_terminal()) return;
    Terminal& t = terminal();
    if (::tcgetattr(STDIN_FILENO, &t.saved) != 0) return;
    t.watching = t.saved;
    t.watching.c_lflag &= ~(ICANON | ECHO);   // ISIG stays: Ctrl+C still interrupts
    t.watching.c_cc[VMIN] = 1;
    t.watching.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &t.watching) != 0) return;
    t.changed = 1;
    std::atexit(restore_terminal);
    install(SIGCONT, on_continue);
    std::thread(watch_for_escape).detach();
}

}  // namespace platform
