// What the benchmarks of the update share: the timing of a phase (wall and
// processor time of one call).
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>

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

}  // namespace bench
