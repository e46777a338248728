// Examinations without a visit record of their day: each such day gets a
// record of type "W", so that every examination is reached from a visit.
#include <optional>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/patientennamen.h"
#include "klassen/updatedb/masken/formtabellen.h"
#include "xbase/index.h"

namespace {

const char* const untersuchungstabellen[] = {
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

void dbupdate::verlauf_weitereunters() {
    erstellebenachrichtigung("wbInstUpdateDatenbankPruefeIntegritaet#verlauf", _nachrichtparameter);
    std::vector<std::string> tabellen(std::begin(untersuchungstabellen), std::end(untersuchungstabellen));
    for (const auto& form : masken::formtabellen(*this)) tabellen.push_back(form.name());

    auto verlauf = oeffneDaten("verlauf");
    xbase::Order besuche = verlauf.order("auf_dat");
    // The names of the new visit records, read from the master table once
    // the first is needed.
    std::optional<klinisch::Patientennamen> namen;
    for (const std::string& name : tabellen) {
        if (!tabelleVorhanden(name)) continue;   // an older data directory without that examination
        auto untersuchungen = oeffneDaten(name);
        for (uint32_t recno : untersuchungen.order("auf_dat").recnos()) {
            const xbase::Record untersuchung = untersuchungen.record(recno);
            if (untersuchung.deleted() || hatBesuch(besuche, untersuchung)) continue;
            if (!namen) {
                auto diabetik = oeffneDaten("diabetik");
                namen.emplace(diabetik);
            }
            const int64_t pat_nr = untersuchung.integer("pat_nr");
            verlauf.append({{"pat_nr", pat_nr},
                            {"auf_dat", untersuchung.get("auf_dat")},
                            {"art", "W"},
                            {"name", namen->name(pat_nr)},
                            {"vorname", namen->vorname(pat_nr)}});
        }
    }
}
