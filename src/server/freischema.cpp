#include "server/freischema.h"

#include <algorithm>

namespace server {

namespace {

const std::vector<uint32_t> keine;

const std::vector<uint32_t>& gruppe(const std::map<std::tuple<int64_t, int32_t, char>, std::vector<uint32_t>>& m,
                                    int64_t pat_nr, xbase::Date datum, char seite) {
    const auto it = m.find({pat_nr, datum.julian, seite});
    return it == m.end() ? keine : it->second;
}

}  // namespace

Freischema::Freischema(xbase::Table& freiins) : tabelle_(&freiins) {
    const size_t pat_nr = freiins.field_index("pat_nr"), datum = freiins.field_index("datum"),
                 auf_dat = freiins.field_index("auf_dat"), bis_empf = freiins.field_index("bis_empf");
    for (xbase::Record zeile : freiins.records()) {
        if (zeile.deleted()) continue;
        const int64_t pat = zeile.integer(pat_nr);
        const std::string seite = zeile.text(bis_empf);
        const char s = seite.empty() ? ' ' : seite[0];
        nachBesuch_[{pat, zeile.date(datum).julian, s}].push_back(zeile.recno());
        nachTag_[{pat, zeile.datetime(auf_dat).julian, s}].push_back(zeile.recno());
    }
}

const std::vector<uint32_t>& Freischema::zeilen(int64_t pat_nr, xbase::Date datum, char seite) const {
    return gruppe(nachBesuch_, pat_nr, datum, seite);
}

std::vector<uint32_t> Freischema::zeilenNachZeit(int64_t pat_nr, xbase::Date datum, char seite) const {
    std::vector<uint32_t> liste = zeilen(pat_nr, datum, seite);
    const size_t auf_dat = tabelle_->field_index("auf_dat");
    std::stable_sort(liste.begin(), liste.end(), [&](uint32_t a, uint32_t b) {
        const xbase::DateTime ta = tabelle_->record(a).datetime(auf_dat), tb = tabelle_->record(b).datetime(auf_dat);
        return std::tie(ta.julian, ta.millis) < std::tie(tb.julian, tb.millis);
    });
    return liste;
}

bool Freischema::hatBesuch(int64_t pat_nr, xbase::Date datum) const {
    const auto it = nachBesuch_.lower_bound({pat_nr, datum.julian, '\0'});
    return it != nachBesuch_.end() && std::get<0>(it->first) == pat_nr && std::get<1>(it->first) == datum.julian;
}

const std::vector<uint32_t>& Freischema::injektionenAm(int64_t pat_nr, xbase::Date tag, char seite) const {
    return gruppe(nachTag_, pat_nr, tag, seite);
}

}  // namespace server
