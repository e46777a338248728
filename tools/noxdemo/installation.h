// A whole demo installation: what an installer leaves in the installation
// root before it starts noxupdate.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "options.h"

namespace noxdemo {

struct InstallationReport {
    std::vector<std::string> data_directories;   // Windows form, relative to the root
    bool dbfenc_copied = false;
    std::vector<std::string> transfer_sets;       // Windows form, relative to the root
};

// Writes the installation described by `options`. `tool_dir` is the folder
// of noxdemo itself, where a built dbfenc is looked for. Throws
// std::runtime_error with a message naming the folder or file.
InstallationReport build_installation(const Options& options, const std::filesystem::path& tool_dir);

}  // namespace noxdemo
