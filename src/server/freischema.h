// The injections of the free insulin schema (table freiins: one row per
// injection, `datum` the visit it belongs to, `auf_dat` its date and time,
// `bis_empf` the side "b" or "e"), grouped in one pass over the table so
// that the rows of a visit are found without reading the table again.
// Records marked as deleted are left out.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "xbase/date.h"
#include "xbase/table.h"

namespace server {

class Freischema {
public:
    explicit Freischema(xbase::Table& freiins);

    xbase::Table& tabelle() const { return *tabelle_; }
    // The rows of the visit and side, in physical order.
    const std::vector<uint32_t>& zeilen(int64_t pat_nr, xbase::Date datum, char seite) const;
    // The same, in the order of the injection times (rows of one time in physical order).
    std::vector<uint32_t> zeilenNachZeit(int64_t pat_nr, xbase::Date datum, char seite) const;
    // Whether the visit has rows of either side.
    bool hatBesuch(int64_t pat_nr, xbase::Date datum) const;
    // The rows of the side whose injection falls on `tag`, in physical order.
    const std::vector<uint32_t>& injektionenAm(int64_t pat_nr, xbase::Date tag, char seite) const;

private:
    // Patient, day and side as one key.
    struct Schluessel {
        int64_t pat_nr;
        int32_t tag;
        char seite;
        bool operator==(const Schluessel&) const = default;
    };
    struct Streuung {
        size_t operator()(const Schluessel& s) const {
            return std::hash<uint64_t>()((static_cast<uint64_t>(s.pat_nr) * 0x9E3779B97F4A7C15ull) ^
                                         (static_cast<uint64_t>(static_cast<uint32_t>(s.tag)) << 8) ^
                                         static_cast<unsigned char>(s.seite));
        }
    };
    using Gruppen = std::unordered_map<Schluessel, std::vector<uint32_t>, Streuung>;
    static const std::vector<uint32_t>& gruppe(const Gruppen& gruppen, int64_t pat_nr, xbase::Date datum, char seite);
    xbase::Table* tabelle_;
    Gruppen nachBesuch_, nachTag_;
    std::unordered_set<Schluessel, Streuung> besuche_;   // the visits with rows (side '\0')
};

}  // namespace server
