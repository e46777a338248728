// What the benchmarks of the update share: the timing of a phase (wall and
// processor time of one call) and the demo installation they work on.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/process.h"

namespace bench {

inline double processor_seconds() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

struct Phase {
    std::string name;
    double wall = 0;
    double cpu = 0;
};

inline Phase timed(const std::string& name, const std::function<void()>& f) {
    const double cpu = processor_seconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    return {name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processor_seconds() - cpu};
}

// The demo installation of `patienten` patients as one data set directly
// in daten\, written by the noxdemo beside the benchmark into a fresh folder
// of the temporary directory named after `name`; the folder becomes the
// current directory, its tmp\ the temporary one. Ends the program when
// the demo cannot be written.
inline std::filesystem::path demo_installation(const std::string& name, int patienten) {
    namespace fs = std::filesystem;
    const fs::path programme = fs::canonical("/proc/self/exe").parent_path();
    const fs::path root = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    if (platform::run_and_wait((programme / "noxdemo").string(),
                               {root.string(), "--legacy", "--patients", std::to_string(patienten)}) != 0) {
        std::fprintf(stderr, "noxdemo failed\n");
        std::exit(1);
    }
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::current_path(root);
    return root;
}

}  // namespace bench
