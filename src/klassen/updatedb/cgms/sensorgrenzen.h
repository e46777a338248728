// Readings outside a sensor's measuring range: older releases stored them
// as markers, the current release stores the range's limits.
#pragma once

#include <optional>

// The value the current release stores for a reading stored as `wert`,
// when that is a legacy marker.
inline std::optional<double> sensorgrenzwert(double wert) {
    struct Grenze {
        double alt, neu;
    };
    constexpr Grenze kGrenzen[] = {{1, 39}, {2001, 401}};   // below, above the range
    for (const Grenze& g : kGrenzen)
        if (wert == g.alt) return g.neu;
    return std::nullopt;
}
