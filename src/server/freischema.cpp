/*
 * Files the record numbers of an injection table under patient, day and side in one pass, once by
 * visit date and once by injection day. Lookups then read these maps, which are a snapshot from
 * construction. Only the ordering by time goes back to the table, which must therefore outlive the
 * object.
 */
#include "server/freischema.h"

#include <algorithm>

#include "xbase/record_fields.h"

namespace server {

namespace {

// Shared answer for keys without rows, so that lookups can return a reference.
const std::vector<uint32_t> keine;

}  // namespace

const std::vector<uint32_t>& Freischema::gruppe(const Gruppen& gruppen, int64_t pat_nr, xbase::Date datum, char seite) {
    const auto it = gruppen.find({pat_nr, datum.julian, seite});
    return it == gruppen.end() ? keine : it->second;
}

Freischema::Freischema(xbase::Table& freiins) : tabelle_(&freiins) {
    const size_t pat_nr = freiins.field_index("pat_nr"), datum = freiins.field_index("datum"),
                 auf_dat = freiins.field_index("auf_dat"), bis_empf = freiins.field_index("bis_empf");
    const xbase::RecordFields felder(freiins);
    const uint32_t anzahl = freiins.record_count();
    nachBesuch_.reserve(anzahl);
    nachTag_.reserve(anzahl);
    besuche_.reserve(anzahl);
    for (uint32_t r = 1; r <= anzahl; ++r) {
        const std::string_view zeile = felder.bytes(r);
        if (xbase::RecordFields::deleted(zeile)) continue;
        const int64_t pat = felder.integer(zeile, pat_nr);
        const xbase::Date besuch = felder.date(zeile, datum);
        const xbase::DateTime zeit = felder.datetime(zeile, auf_dat);
        const std::string_view seite = felder.text(zeile, bis_empf);
        const char s = seite.empty() ? ' ' : seite[0];
        nachBesuch_[{pat, besuch.julian, s}].push_back(r);
        // An injection on the 3rd for the visit of the 1st is filed under the 1st above and the
        // 3rd here. Rising record numbers keep each list in physical order.
        nachTag_[{pat, zeit.julian, s}].push_back(r);
        // Side letters from '\0' up, as an ordered lookup from there finds them.
        if (s >= '\0') besuche_.insert({pat, besuch.julian, '\0'});
    }
}

const std::vector<uint32_t>& Freischema::zeilen(int64_t pat_nr, xbase::Date datum, char seite) const {
    return gruppe(nachBesuch_, pat_nr, datum, seite);
}

std::vector<uint32_t> Freischema::zeilenNachZeit(int64_t pat_nr, xbase::Date datum, char seite) const {
    // Sorted as a copy, so the stored group keeps its physical order.
    std::vector<uint32_t> liste = zeilen(pat_nr, datum, seite);
    if (liste.size() < 2) return liste;
    const size_t auf_dat = tabelle_->field_index("auf_dat");
    std::stable_sort(liste.begin(), liste.end(), [&](uint32_t a, uint32_t b) {
        const xbase::DateTime ta = tabelle_->record(a).datetime(auf_dat), tb = tabelle_->record(b).datetime(auf_dat);
        // Day before time of day: 23:00 comes before 01:00 of the next day.
        return std::tie(ta.julian, ta.millis) < std::tie(tb.julian, tb.millis);
    });
    return liste;
}

bool Freischema::hatBesuch(int64_t pat_nr, xbase::Date datum) const {
    // The constructor enters visits under side '\0', so the lookup must use the same letter.
    return besuche_.contains({pat_nr, datum.julian, '\0'});
}

const std::vector<uint32_t>& Freischema::injektionenAm(int64_t pat_nr, xbase::Date tag, char seite) const {
    return gruppe(nachTag_, pat_nr, tag, seite);
}

}  // namespace server
