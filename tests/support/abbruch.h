// A real update started as its own process in an installation root, and
// killed at a chosen moment: what a power cut or a killed installer leaves.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace fixture {

// Runs build/bin/noxupdate update in `root` with the file queue
// root/nachrichten.txt (removed first) and, when given, `tmp` as its system
// temporary folder. When `abbrechen` is given, the run is killed (SIGKILL)
// as soon as it answers yes for the queue's text so far. Gives the exit
// status, 128 + the signal when it was killed, -1 when it ended abnormally
// before it could be killed.
int starteUpdate(const std::filesystem::path& root, const std::function<bool(const std::string&)>& abbrechen = {},
                 const std::optional<std::filesystem::path>& tmp = std::nullopt);

}  // namespace fixture
