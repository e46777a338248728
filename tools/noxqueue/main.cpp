// noxqueue /NAME [--pid PID] [--timeout SECONDS] [--ready-file FILE] [--language TAG]
//
// The listener of the update's progress messages, as the demo uses it. It
// creates the POSIX message queue /NAME (a stale one of that name is removed
// first) and shows each message that arrives as a person wants to read it:
// the text of its key in German or English, the data directory being
// updated, and the steps as a bar. It ends when the process PID has ended
// (the update it watches), when a message with the label "ende" arrives, on
// SIGINT or SIGTERM, or after SECONDS without a message. Before it ends it
// shows what is still waiting in the queue, then removes the queue. FILE is
// written once the queue exists (and removed at the end), holding the
// listener's process id, so that a script knows when it may start the update
// and whom to send SIGTERM when the update is over.
//
// Exit status: 0 when the update reported no failure, 1 when a message with
// the label "fehler" arrived, 2 for a wrong command line or a queue that
// cannot be created, 3 when the timeout ended it before any message came.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "display.h"
#include "listener_queue.h"
#include "platform/files.h"

namespace {

constexpr long kPollMilliseconds = 200;
constexpr int kDrainLimit = 10000;   // a sender that never stops cannot keep us here

volatile sig_atomic_t g_stop = 0;

extern "C" void on_stop(int) { g_stop = 1; }

struct Options {
    std::string queue;
    long pid = 0;
    double timeout_seconds = 0;
    std::string ready_file;
    std::string language;   // a language tag; empty: the environment's
};

constexpr const char* kUsage =
    "usage: noxqueue /NAME [--pid PID] [--timeout SECONDS] [--ready-file FILE] [--language TAG]\n"
    "  creates the message queue /NAME and shows the update's messages as text:\n"
    "  German for a TAG de-..., English otherwise (without --language, the\n"
    "  environment's LC_ALL, LC_MESSAGES or LANG decides), the data directory\n"
    "  being updated and its steps as a bar. FILE holds the listener's pid\n"
    "  while the queue exists.\n"
    "  It ends when process PID has ended (start it with --pid of the update,\n"
    "  as scripts/demo.sh does, and it ends right after the update's last\n"
    "  message); without --pid, on a message labelled \"ende\", on SIGINT\n"
    "  (Ctrl-C) or SIGTERM, or after SECONDS without a message. What is still\n"
    "  waiting in the queue is shown first.\n"
    "  exit status: 0 no failure reported, 1 a failure was reported, 2 usage or\n"
    "  queue error, 3 the timeout came before any message\n";

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "noxqueue: %s\n%s", problem.c_str(), kUsage);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        char* end = nullptr;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--pid") {
            std::string v = value();
            o.pid = std::strtol(v.c_str(), &end, 10);
            if (*end || o.pid <= 0) usage("not a process id: " + v);
        } else if (arg == "--timeout") {
            std::string v = value();
            o.timeout_seconds = std::strtod(v.c_str(), &end);
            if (*end || !(o.timeout_seconds > 0)) usage("not a number of seconds: " + v);
        } else if (arg == "--ready-file") {
            o.ready_file = value();
        } else if (arg == "--language") {
            o.language = value();
        } else if (o.queue.empty() && !arg.empty() && arg[0] == '/') {
            o.queue = arg;
        } else {
            usage("unexpected argument: " + arg);
        }
    }
    if (o.queue.empty()) usage("the queue name is missing");
    return o;
}

// A process that has ended but whose parent has not yet collected it still
// answers kill(pid, 0); its state in /proc tells.
bool process_alive(long pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) return true;
    char state = text[paren + 2];
    return state != 'Z' && state != 'X';
}

bool is_end(const std::string& message) {
    return message.compare(0, message.find('\t'), "ende") == 0;
}

// The file exists exactly as long as the queue does.
class ReadyFile {
public:
    explicit ReadyFile(std::string path) : path_(std::move(path)) {
        if (!path_.empty()) platform::write_text(path_, std::to_string(::getpid()) + "\n");
    }
    ~ReadyFile() {
        try {
            if (!path_.empty()) platform::remove_file(path_);
        } catch (const std::exception&) {
        }
    }
    ReadyFile(const ReadyFile&) = delete;
    ReadyFile& operator=(const ReadyFile&) = delete;

private:
    std::string path_;
};

void install_stop_handlers() {
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no restart: a waiting receive returns at once
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

// The language of the texts: the option's tag, else the locale the
// environment names.
noxqueue::Language language(const Options& o) {
    if (!o.language.empty()) return noxqueue::language_of_tag(o.language);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return noxqueue::language_of_tag(value);
    }
    return noxqueue::Language::English;
}

int terminal_columns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

enum class Ending { Told, Timeout };

Ending listen(noxqueue::ListenerQueue& queue, noxqueue::Display& display, const Options& o) {
    using clock = std::chrono::steady_clock;
    auto last_message = clock::now();
    auto idle_limit = std::chrono::duration<double>(o.timeout_seconds);
    // Shows what is still waiting, up to an end message.
    auto drain = [&] {
        for (int i = 0; i < kDrainLimit; ++i) {
            auto m = queue.receive(0);
            if (!m) return;
            if (is_end(*m)) return;
            display.show(*m);
        }
    };
    for (;;) {
        if (g_stop) {
            drain();
            return Ending::Told;
        }
        if (auto m = queue.receive(kPollMilliseconds)) {
            if (is_end(*m)) return Ending::Told;
            display.show(*m);
            last_message = clock::now();
            continue;
        }
        if (o.pid && !process_alive(o.pid)) {
            drain();
            return Ending::Told;
        }
        if (o.timeout_seconds > 0 && clock::now() - last_message > idle_limit) {
            drain();
            return Ending::Timeout;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    install_stop_handlers();
    try {
        noxqueue::ListenerQueue queue(o.queue);
        ReadyFile ready(o.ready_file);
        noxqueue::Display display(stdout, ::isatty(STDOUT_FILENO), language(o), terminal_columns());
        Ending ending = listen(queue, display, o);
        display.finish();
        if (ending == Ending::Timeout) {
            std::fprintf(stderr, "noxqueue: no message for %g seconds, ending\n", o.timeout_seconds);
            if (!display.saw_message()) return 3;
        }
        return display.saw_failure() ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "noxqueue: %s\n", e.what());
        return 2;
    }
}
