// Examinations without a visit record of their day: each such day gets a
// record of type "W", so that every examination is reached from a visit.
#include "klassen/updatedb/klinisch/weitereuntersuchungen.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "klassen/updatedb/masken/formtabellen.h"
#include "xbase/index.h"
#include "xbase/record_fields.h"

namespace klinisch {

namespace {

// The order of the list sets the order of the appended visits: a patient's day held by two tables
// is added at the first and found present at the second.
const char* const feste_tabellen[] = {
    "coping.dbf",   "rrlang.dbf",   "schulung.dbf", "ualbumin.dbf",  "psychsoz.dbf", "augenbef.dbf",
    "teste.dbf",    "fussdoku.dbf", "hyperthy.dbf", "kickcovid.dbf", "leber.dbf",    "vaskul.dbf",
    "neuropat.dbf", "reha.dbf",     "aktschw.dbf",  "sono_sd.dbf"};

// One record of an examination table, deleted ones included. Because lebt marks them instead of
// leaving them out, the list keeps one entry per record and record n stays at position n - 1.
struct Untersuchungstag {
    int64_t pat_nr = 0;
    xbase::Date datum;
    bool lebt = false;
};

}  // namespace

std::vector<std::string> untersuchungstabellen(dbupdate& d) {
    std::vector<std::string> tabellen(std::begin(feste_tabellen), std::end(feste_tabellen));
    for (const auto& form : masken::formtabellen(d)) tabellen.push_back(form.name());
    return tabellen;
}

// Collects the days of the visits not marked deleted. The key comes from tagesnummer here as in
// ergaenze, so a day looked up later matches one read in this walk.
Untersuchungsbesuche::Untersuchungsbesuche(dbupdate& d, xbase::Table& verlauf) : d_(d), verlauf_(verlauf) {
    const size_t pat_nr = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat");
    const xbase::RecordFields felder(verlauf);
    tage_.reserve(verlauf.record_count());
    for (uint32_t recno = 1; recno <= verlauf.record_count(); ++recno) {
        const std::string_view besuch = felder.bytes(recno);
        if (!felder.deleted(besuch)) tage_.push_back(tagesnummer(felder.integer(besuch, pat_nr), felder.date(besuch, auf_dat)));
    }
    std::sort(tage_.begin(), tage_.end());
}

Untersuchungsbesuche::Untersuchungsbesuche(dbupdate& d, xbase::Table& verlauf, std::vector<uint64_t> tage)
    : d_(d), verlauf_(verlauf), tage_(std::move(tage)) {
    // ergaenze uses a binary search, so the given days are sorted first. Unsorted, an existing
    // visit could be missed and a second one appended.
    std::sort(tage_.begin(), tage_.end());
}

bool Untersuchungsbesuche::ergaenze(int64_t pat_nr, xbase::Date auf_dat) {
    const uint64_t tag = tagesnummer(pat_nr, auf_dat);
    // The sorted list covers the visits known at construction, the set those appended since. The
    // insert runs only when the list lacks the day, and it fails when an earlier call added it.
    // New days stay out of tage_, which therefore never needs sorting again.
    if (std::binary_search(tage_.begin(), tage_.end(), tag) || !neueTage_.insert(tag).second) return false;
    // The master table is opened at the first append only; later calls reuse namen_.
    if (!namen_) {
        auto diabetik = d_.oeffneDaten("diabetik");
        namen_.emplace(diabetik);
    }
    verlauf_.append({{"pat_nr", pat_nr},
                     {"auf_dat", auf_dat},
                     {"art", "W"},
                     {"name", namen_->name(pat_nr)},
                     {"vorname", namen_->vorname(pat_nr)}});
    return true;
}

void Untersuchungsbesuche::ergaenzeAlle(xbase::Table& untersuchungen) {
    const xbase::Order tag = untersuchungen.order("auf_dat");
    const size_t pat_nr = untersuchungen.field_index("pat_nr"), auf_dat = untersuchungen.field_index("auf_dat");
    // The days read in physical order, then taken in the order of the tag.
    std::vector<Untersuchungstag> tage;
    tage.reserve(untersuchungen.record_count());
    // Turns false for good at the first patient number below 0 or above 999999, even one on a
    // deleted record.
    bool sechsstellig = true;
    const xbase::RecordFields felder(untersuchungen);
    for (uint32_t recno = 1; recno <= untersuchungen.record_count(); ++recno) {
        const std::string_view u = felder.bytes(recno);
        tage.push_back({felder.integer(u, pat_nr), felder.date(u, auf_dat), !felder.deleted(u)});
        sechsstellig = sechsstellig && tage.back().pat_nr >= 0 && tage.back().pat_nr <= 999999;
    }
    if (sechsstellig) {
        // The tag's key, the patient number as six characters and the date,
        // sorts numbers of up to six digits as numbers: the tag's order
        // without reading the index.
        std::stable_sort(tage.begin(), tage.end(), [](const Untersuchungstag& a, const Untersuchungstag& b) {
            return std::tie(a.pat_nr, a.datum) < std::tie(b.pat_nr, b.datum);
        });
        for (const Untersuchungstag& u : tage)
            if (u.lebt) ergaenze(u.pat_nr, u.datum);
        return;
    }
    // With a number such as 1000000 the numeric order need not match the key order, so the index
    // itself is walked. Record numbers start at 1 and the list at 0: record 5 is tage[4].
    for (uint32_t recno : tag.recnos())
        if (const Untersuchungstag& u = tage[recno - 1]; u.lebt) ergaenze(u.pat_nr, u.datum);
}

}  // namespace klinisch

void dbupdate::verlauf_weitereunters() {
    erstellebenachrichtigung("wbInstUpdateDatenbankPruefeIntegritaet#verlauf", _nachrichtparameter);
    const std::vector<std::string> tabellen = klinisch::untersuchungstabellen(*this);
    auto verlauf = oeffneDaten("verlauf");
    // One object serves all the tables, so a day added for one table is known when the next is
    // checked. It keeps a reference to verlauf, which must outlive it.
    klinisch::Untersuchungsbesuche neue(*this, verlauf);
    for (const std::string& name : tabellen) {
        if (!tabelleVorhanden(name)) continue;   // an older data directory without that examination
        auto untersuchungen = oeffneDaten(name);
        neue.ergaenzeAlle(untersuchungen);
    }
}
