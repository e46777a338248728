// Child processes, started without a shell.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Runs `program` with `args` (argv[1..]), waits for it, and gives its exit
// status (128 + signal number when it was killed). Standard input is closed;
// output goes where this process's goes. Throws platform::Error when the
// program cannot be started.
int run_and_wait(const std::string& program, const std::vector<std::string>& args);

// Ends this process at once on SIGINT/SIGTERM, and on Escape when standard
// input is a terminal (a watcher thread reads the terminal without echo).
void install_quit_handlers();

}  // namespace platform
