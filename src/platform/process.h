// Child processes, started without a shell, and the ways this process ends
// when the user asks it to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Runs `program` with `args` (argv[1..]), waits for it, and gives its exit
// status (128 + signal number when it was killed). `program` is a path
// (Windows form allowed, resolved like every path; relative to the current
// directory): it is never looked up on PATH, and nothing passes through a
// shell, so arguments arrive exactly as given. Standard input is /dev/null,
// or with `standard_input` a pipe that holds that text and then ends (a
// secret passed so stays out of the process list; up to 4096 bytes); output
// goes where this process's goes. Throws platform::Error when the program
// cannot be started.
int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                 std::optional<std::string_view> standard_input = std::nullopt);

// Ends this process at once on SIGINT/SIGTERM, and on Escape when standard
// input is the terminal this process runs in the foreground of (a watcher
// thread reads the terminal without echo, in non-canonical mode; the
// terminal's settings are restored whenever the process ends). Escape ends
// the process as SIGINT does. Calling it again does nothing.
void install_quit_handlers();

// The running program's own file, as an absolute Windows-style path
// ("\opt\nox\noxupdate"); folder_of() gives the folder it lies in.
std::string executable_path();

}  // namespace platform
