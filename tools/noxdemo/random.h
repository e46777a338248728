// A small deterministic random source for the demo data. The same seed gives
// the same installation on every machine and with every standard library
// (std::uniform_int_distribution and friends are not portable across
// implementations, so the demo does its own ranges).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace noxdemo {

class Random {
public:
    explicit Random(uint64_t seed) : seed_(seed), state_(seed) {}

    // splitmix64: fast, good enough for synthetic data, trivially seedable.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Whole number in [lo, hi].
    int between(int lo, int hi) {
        uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        return lo + static_cast<int>(next() % span);
    }

    // Number in [lo, hi] with `decimals` places, as a table would store it.
    double decimal(double lo, double hi, int decimals) {
        double scale = 1;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        int a = static_cast<int>(lo * scale + 0.5), b = static_cast<int>(hi * scale + 0.5);
        return between(a, b) / scale;
    }

    bool chance(double p) { return (next() >> 11) * (1.0 / 9007199254740992.0) < p; }

    template <class T>
    const T& pick(const std::vector<T>& items) { return items[next() % items.size()]; }

    // An independent source for one part of the data, derived from the seed
    // alone, so that adding data to one part does not change the others.
    Random fork(uint64_t salt) const {
        Random mixer(seed_ ^ (salt * 0xD1B54A32D192ED03ull));
        return Random(mixer.next());
    }

private:
    uint64_t seed_;
    uint64_t state_;
};

}  // namespace noxdemo
