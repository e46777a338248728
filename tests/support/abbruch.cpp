/*
 * Forks a child that becomes the real update program, while the parent polls the message queue
 * file and decides when to kill it. Without a predicate the parent simply waits for the end. The
 * child is reaped exactly once on either path, and its wait status becomes the return value.
 */
#include "support/abbruch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace fixture {

namespace fs = std::filesystem;

int starteUpdate(const fs::path& root, const std::function<bool(const std::string&)>& abbrechen,
                 const std::optional<fs::path>& tmp) {
    const fs::path queue = root / "nachrichten.txt";
    fs::remove(queue);
    const std::string programm = testsupport::bin("noxupdate").string();
    // Everything the child needs is prepared before the fork: between fork
    // and exec it calls nothing but async-signal-safe functions.
    std::vector<std::string> umgebung;
    if (tmp) umgebung.push_back("TMPDIR=" + tmp->string());
    for (char** e = environ; *e; ++e)
        if (!tmp || !std::string_view(*e).starts_with("TMPDIR=")) umgebung.emplace_back(*e);
    std::vector<char*> envp;
    // envp and argv point into the strings of umgebung and argumente, so neither vector may change
    // from here until the exec.
    for (std::string& e : umgebung) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argumente{programm, "update", "file:" + queue.string(), "de-DE"};
    std::vector<char*> argv;
    for (std::string& a : argumente) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(root.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(programm.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (abbrechen) {
        for (;;) {
            // WNOHANG gives 0 while the child runs. Once it gives the pid the child is reaped, so
            // the function must return without reaching the kill or the second waitpid.
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::error_code ec;
            if (fs::exists(queue, ec) && abbrechen(testsupport::read_file(queue))) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
    }
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace fixture
