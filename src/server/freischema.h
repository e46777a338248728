// The injections of the free insulin schema (table freiins: one row per
// injection, `datum` the visit it belongs to, `auf_dat` its date and time,
// `bis_empf` the side "b" or "e"), grouped in one pass over the table so
// that the rows of a visit are found without reading the table again.
// Records marked as deleted are left out.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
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
    using Schluessel = std::tuple<int64_t, int32_t, char>;
    xbase::Table* tabelle_;
    std::map<Schluessel, std::vector<uint32_t>> nachBesuch_, nachTag_;
};

}  // namespace server
