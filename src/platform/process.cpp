// Child processes: started with posix_spawn, never through a shell.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <optional>

#include "platform/error.h"
#include "platform/paths.h"

extern char** environ;

namespace platform {

namespace {

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;

    explicit SpawnSetup(int input_fd) {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
        // The child starts with default signal handling and nothing blocked,
        // whatever this process has installed.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (input_fd >= 0) posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
        else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A pipe that already holds the whole input, its writing end closed: the
// child reads the text and then the end of the input. Written before the
// child starts, so that a child that never reads cannot block this process.
class InputPipe {
public:
    InputPipe(std::string_view text, const std::string& program) {
        if (text.size() > PIPE_BUF) throw Error("start program", program, "standard input text too long");
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw Error("start program", program, system_message(errno));
        const ssize_t n = ::write(fds_[1], text.data(), text.size());
        ::close(fds_[1]);
        fds_[1] = -1;
        if (n != static_cast<ssize_t>(text.size())) throw Error("start program", program, "cannot pass standard input");
    }
    ~InputPipe() {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;
    int read_end() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace

int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                 std::optional<std::string_view> standard_input) {
    std::string path = resolve(program).string();
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::optional<InputPipe> input;
    if (standard_input) input.emplace(*standard_input, program);
    SpawnSetup setup(input ? input->read_end() : -1);
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the path is used as it is, never searched on PATH.
    int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) throw Error("start program", program, system_message(rc));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw Error("wait for program", program, system_message(errno));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string executable_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) throw Error("find own program", "/proc/self/exe", system_message(errno));
    return to_windows(std::string(buf, static_cast<size_t>(n)));
}

}  // namespace platform
