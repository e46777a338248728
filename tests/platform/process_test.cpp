/*
 * Checks how platform starts other programs, names its own executable and ends on a key or a
 * signal. The first part runs short shell commands and reads their exit status. The terminal part
 * cannot run in the test process itself, because the handlers end the program they are installed
 * in; a child on a pseudo terminal installs them, while the parent types into the other end and
 * watches how the child ends and in which state the terminal is left.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/paths.h"
#include "root_fixture.h"

namespace {

TEST(RunAndWait, ExitStatusAndSignals) {
    EXPECT_EQ(platform::run_and_wait("/bin/true", {}), 0);
    EXPECT_EQ(platform::run_and_wait("/bin/sh", {"-c", "exit 7"}), 7);
    // A death by signal is reported as a shell does it, as 128 plus the number: SIGTERM is 15,
    // which gives 143.
    EXPECT_EQ(platform::run_and_wait("/bin/sh", {"-c", "kill -TERM $$"}), 128 + SIGTERM);
    // Standard input is empty, not this process's.
    EXPECT_EQ(platform::run_and_wait("/bin/sh", {"-c", "test -z \"$(cat)\""}), 0);
}

TEST(RunAndWait, ArgumentsArriveIntactWithoutAShell) {
    const std::string tricky = "daten\\DEMO\\a b.dbf; rm -rf x";
    const std::string expansion = "$(echo no) `echo no` *";
    // The "sh" after the script becomes $0, so the four values arrive as $1 to $4. Passing each
    // value twice lets the script compare them without containing them itself, where it would have
    // to quote them.
    EXPECT_EQ(platform::run_and_wait("/bin/sh", {"-c", "test \"$1\" = \"$3\" && test \"$2\" = \"$4\"",
                                                  "sh", tricky, expansion, tricky, expansion}),
              0);
    EXPECT_EQ(platform::run_and_wait("/bin/sh", {"-c", "test $# -eq 1", "sh", ""}), 0);   // empty argument kept
}

using RunFromRoot = InRoot;

TEST_F(RunFromRoot, ProgramIsAPathNeverSearchedOnPath) {
    put("Tools/child", "#!/bin/sh\nexit 5\n");
    ::chmod("Tools/child", 0755);
    EXPECT_EQ(platform::run_and_wait("tools\\CHILD", {}), 5);   // resolved like every path
    // A bare name is a path relative to the current folder, so the system's true is not found.
    EXPECT_THROW(platform::run_and_wait("true", {}), platform::Error);   // not looked up on PATH
    EXPECT_THROW(platform::run_and_wait("tools\\missing", {}), platform::Error);
}

TEST(ExecutablePath, NamesThisTestProgram) {
    std::string self = platform::executable_path();
    // The expected name is that of the test binary, so renaming the build target breaks this
    // check.
    EXPECT_EQ(platform::file_name_of(self), "test_platform");
    EXPECT_TRUE(platform::is_file(self));
}

// A child on a pseudo terminal installs the handlers; what the parent types
// decides whether it ends.
class QuitOnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // The child gets the terminal side as its standard streams and controlling terminal; the
        // parent keeps master_ to type and read.
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ < 0) GTEST_SKIP() << "no pseudo terminals here";
        if (pid_ == 0) {
            // The handlers must be in place before "ready" goes out, since the parent types as
            // soon as it has seen that word.
            platform::install_quit_handlers();
            ::write(STDOUT_FILENO, "ready\n", 6);
            // The child lives for at most about ten seconds and then exits with 0, which cannot be
            // mistaken for an end by signal.
            for (int i = 0; i < 100; ++i) ::usleep(100000);
            ::_exit(0);
        }
        std::string seen;
        char buf[64];
        // Output may arrive in pieces, so it is collected until the word is complete; a silent
        // child fails the test after ten seconds instead of blocking it.
        while (seen.find("ready") == std::string::npos) {
            pollfd p{master_, POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 10000), 0) << "child did not start";
            ssize_t n = ::read(master_, buf, sizeof buf);
            ASSERT_GT(n, 0);
            seen.append(buf, static_cast<size_t>(n));
        }
    }
    void TearDown() override {
        // status_after sets pid_ to -1 once the child is collected. Without this test kill would
        // be called with -1, which signals every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }
    // The child's exit status once it ended, -1 while it runs after `ms`.
    int status_after(int ms) {
        // Asks every 20 ms without blocking, so a quick end is seen quickly; a result of -1 means
        // the child is still running.
        for (int waited = 0; waited <= ms; waited += 20) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Collected once, the number may be given to another process, so it must not be
                // used again.
                pid_ = -1;
                return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            }
            ::usleep(20000);
        }
        return -1;
    }

    pid_t pid_ = -1;
    int master_ = -1;
};

TEST_F(QuitOnTerminal, EscapeEndsTheProgramButArrowKeysDoNot) {
    termios mode{};
    // Reading the settings through the master side shows those of the terminal the child uses.
    ASSERT_EQ(::tcgetattr(master_, &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "terminal not in no-echo single-key mode";
    // The three bytes go out in one write, so the escape byte is directly followed by the rest of
    // its sequence, which sets it apart from the Escape key alone.
    type("\x1b[A");          // arrow up: an escape sequence
    type("x");
    EXPECT_EQ(status_after(300), -1);
    type("\x1b");
    // 128 + 2 = 130, the same result as Ctrl-C would give.
    EXPECT_EQ(status_after(5000), 128 + SIGINT);
    // The settings can still be read after the child's end because the parent holds master_ open.
    ASSERT_EQ(::tcgetattr(master_, &mode), 0);
    EXPECT_NE(mode.c_lflag & ICANON, 0u) << "terminal settings not restored";
}

TEST_F(QuitOnTerminal, TermSignalEndsTheProgramAndRestoresTheTerminal) {
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(status_after(5000), 128 + SIGTERM);
    termios mode{};
    ASSERT_EQ(::tcgetattr(master_, &mode), 0);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
}

}  // namespace
