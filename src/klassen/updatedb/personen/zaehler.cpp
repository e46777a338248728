/*
 * Fetches the counter record by position and scans a field for its maximum.
 */
#include "klassen/updatedb/personen/zaehler.h"

#include <algorithm>

namespace personen {

xbase::Record zaehlersatz(xbase::Table& maxpat) {
    if (maxpat.record_count() == 0) return maxpat.append_blank();
    return maxpat.record(1);
}

int64_t hoechsteNummer(xbase::Table& tabelle, std::string_view feld) {
    const size_t f = tabelle.field_index(feld);
    // Starting from 0 means a field holding nothing but negative values also gives 0.
    int64_t hoechste = 0;
    for (xbase::Record satz : tabelle.records()) hoechste = std::max(hoechste, satz.integer(f));
    return hoechste;
}

}  // namespace personen
