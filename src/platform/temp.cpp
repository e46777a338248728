// Unique names and the system temporary folder.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

namespace {

constexpr int kDigits = 9;
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";   // one case only:
                                                                       // names are matched without regard to case
constexpr uint64_t kSpace = 101559956668416ULL;                        // 36^9

// A random start per process, mixed with the process id and the clock, so
// that two processes practically never share a sequence.
uint64_t process_seed() {
    std::random_device rd;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t x = (uint64_t(rd()) << 32) ^ rd() ^ (uint64_t(::getpid()) << 40) ^
                 uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20);
    x ^= x >> 31;
    x *= 0x9E3779B97F4A7C15ULL;
    return x ^ (x >> 29);
}

}  // namespace

// The n-th name of the process is seed + pid * spread + n * step (mod 36^9),
// with a step prime to 36^9: the first 36^9 names of a process are all
// different. The process id enters every name, so that a child forked
// without a new program continues with names of its own.
std::string unique_name() {
    static const uint64_t seed = process_seed() % kSpace;
    static std::atomic<uint64_t> counter{0};
    constexpr uint64_t kStep = 48271ULL * 1000003ULL;   // neither divisible by 2 nor by 3
    uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    constexpr uint64_t kSpread = 7919ULL * 65537ULL;
    unsigned __int128 mixed = (unsigned __int128)n * kStep + (unsigned __int128)::getpid() * kSpread + seed;
    uint64_t value = static_cast<uint64_t>(mixed % kSpace);
    std::string name(kDigits + 1, '_');
    for (int i = kDigits; i >= 1; --i) {
        name[i] = kAlphabet[value % 36];
        value /= 36;
    }
    return name;
}

std::string temp_directory() {
    fs::path dir = "/tmp";
    if (const char* env = std::getenv("TMPDIR")) {
        fs::path candidate = env;
        struct stat st;
        // A folder name holding a backslash could not be written in Windows form.
        if (candidate.is_absolute() && std::string_view(env).find('\\') == std::string_view::npos &&
            ::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
            dir = candidate;
    }
    std::string win = to_windows(dir.lexically_normal());
    if (win.back() != '\\') win += '\\';
    return win;
}

}  // namespace platform
