// What the benchmarks of the update share: the timing of a phase (wall and
// processor time of one call) and the table of phases against a reference.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

// Prints the reference and the phases, each with its ratio to the reference.
inline void druckeVerhaeltnisse(const Phase& referenz, const std::vector<Phase>& phasen) {
    std::printf("%-44s %8s %8s %14s\n", "phase", "wall s", "cpu s", "x reference");
    auto zeile = [&](const Phase& p) {
        std::printf("%-44s %8.2f %8.2f %14.2f\n", p.name.c_str(), p.wall, p.cpu, p.wall / referenz.wall);
    };
    zeile(referenz);
    for (const Phase& p : phasen) zeile(p);
}

}  // namespace bench
