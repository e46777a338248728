/*
 * Gives tests their contact with the operating system: temporary folders, child processes and
 * whole-file access. Running a program means spawning it with both output streams on pipes,
 * draining the pipes to their end and only then collecting the exit status. Python scripts take
 * the same route, with the script text passed as an argument.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = fs::temp_directory_path() /
                         ("noxtest-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another attempt instead of a shared folder.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The variable's presence is enough, whatever its value. Below, the error_code overload keeps
    // a failed removal from throwing out of the destructor.
    if (std::getenv("NOX_KEEP_TEMP")) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {

// Reads until end of file, which comes only when every write end of the pipe is closed. A read
// interrupted by a signal is repeated; the descriptor is closed here.
std::string drain(int fd) {
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) data.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fd);
    return data;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const fs::path& cwd) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; only the copies made as
    // descriptors 1 and 2 survive.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write ends are closed next. Left open, they would keep drain waiting for an end
    // of file that never comes.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    RunResult r;
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        r.err = "cannot start " + argv[0];
        return r;
    }
    std::string errtext;
    // Both pipes are read at the same time. Reading them in turn could hang once the child fills
    // the one nobody is reading.
    std::thread t([&] { errtext = drain(err[0]); });
    r.out = drain(out[0]);
    t.join();
    r.err = errtext;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 9 yields 137.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

fs::path bin(const std::string& name) { return fs::path(NOX_BIN_DIR) / name; }
fs::path source_path(const std::string& rel) { return fs::path(NOX_SOURCE_DIR) / rel; }
fs::path testdata_path(const std::string& rel) { return fs::path(NOX_TESTDATA_DIR) / rel; }

RunResult python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", "-W", "ignore", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string read_file(const fs::path& p) {
    // Binary mode on both the reading and the writing side keeps CR LF and NUL bytes unchanged.
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& content) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out << content;
}

}  // namespace testsupport
