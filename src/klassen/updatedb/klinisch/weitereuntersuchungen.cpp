// Examinations without a visit record of their day: each such day gets a
// record of type "W", so that every examination is reached from a visit.
#include "klassen/updatedb/klinisch/weitereuntersuchungen.h"

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/masken/formtabellen.h"

namespace klinisch {

namespace {

const char* const feste_tabellen[] = {
    "coping.dbf",   "rrlang.dbf",   "schulung.dbf", "ualbumin.dbf",  "psychsoz.dbf", "augenbef.dbf",
    "teste.dbf",    "fussdoku.dbf", "hyperthy.dbf", "kickcovid.dbf", "leber.dbf",    "vaskul.dbf",
    "neuropat.dbf", "reha.dbf",     "aktschw.dbf",  "sono_sd.dbf"};

// A visit record of the examination's day that is not marked deleted. A
// deleted visit goes with the pack at the end of the run; counting it would
// leave the examination without a visit until the next update adds one.
bool hatBesuch(const xbase::Order& besuche, const xbase::Record& untersuchung) {
    for (const xbase::Record besuch : besuche.equal_range(untersuchung))
        if (!besuch.deleted()) return true;
    return false;
}

}  // namespace

std::vector<std::string> untersuchungstabellen(dbupdate& d) {
    std::vector<std::string> tabellen(std::begin(feste_tabellen), std::end(feste_tabellen));
    for (const auto& form : masken::formtabellen(d)) tabellen.push_back(form.name());
    return tabellen;
}

Untersuchungsbesuche::Untersuchungsbesuche(dbupdate& d, xbase::Table& verlauf)
    : d_(d), verlauf_(verlauf), besuche_(verlauf.order("auf_dat")) {}

bool Untersuchungsbesuche::ergaenze(const xbase::Record& untersuchung) {
    if (hatBesuch(besuche_, untersuchung)) return false;
    if (!namen_) {
        auto diabetik = d_.oeffneDaten("diabetik");
        namen_.emplace(diabetik);
    }
    const int64_t pat_nr = untersuchung.integer("pat_nr");
    verlauf_.append({{"pat_nr", pat_nr},
                     {"auf_dat", untersuchung.get("auf_dat")},
                     {"art", "W"},
                     {"name", namen_->name(pat_nr)},
                     {"vorname", namen_->vorname(pat_nr)}});
    return true;
}

}  // namespace klinisch

void dbupdate::verlauf_weitereunters() {
    erstellebenachrichtigung("wbInstUpdateDatenbankPruefeIntegritaet#verlauf", _nachrichtparameter);
    const std::vector<std::string> tabellen = klinisch::untersuchungstabellen(*this);
    auto verlauf = oeffneDaten("verlauf");
    klinisch::Untersuchungsbesuche neue(*this, verlauf);
    for (const std::string& name : tabellen) {
        if (!tabelleVorhanden(name)) continue;   // an older data directory without that examination
        auto untersuchungen = oeffneDaten(name);
        for (uint32_t recno : untersuchungen.order("auf_dat").recnos()) {
            const xbase::Record untersuchung = untersuchungen.record(recno);
            if (!untersuchung.deleted()) neue.ergaenze(untersuchung);
        }
    }
}
