// The demo installation a bench works in: the patient count from the
// command line, the installation written by the noxdemo beside the bench
// (one data set directly in daten\), its root as the current directory and
// its tmp\ as the system temporary folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"

namespace bench {

struct DemoRoot {
    int patienten = 0;
    std::filesystem::path root;
};

// Gives nullopt (after a message) when the arguments or noxdemo fail.
inline std::optional<DemoRoot> demoRoot(const char* name, int argc, char** argv) {
    namespace fs = std::filesystem;
    const int patienten = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (patienten <= 0) {
        std::fprintf(stderr, "usage: %s [PATIENTS]\n", name);
        return std::nullopt;
    }
    const fs::path programme = fs::canonical("/proc/self/exe").parent_path();
    const fs::path root = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    if (platform::run_and_wait((programme / "noxdemo").string(),
                               {root.string(), "--legacy", "--patients", std::to_string(patienten)}) != 0) {
        std::fprintf(stderr, "noxdemo failed\n");
        return std::nullopt;
    }
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::current_path(root);
    return DemoRoot{patienten, root};
}

}  // namespace bench
