// updateschulung, korrigiereschulungsdatum, bereinigeKeineSchulung: the
// diabetes training records get their visit date, lose the placeholder date
// 0001-01-01 of older releases and the legacy "no training" code -1.
#include <map>
#include <optional>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "klassen/updatedb/klinisch/untersuchungsdaten.h"

namespace {

const xbase::Date platzhalter = xbase::Date::from_ymd(1, 1, 1);

bool echtesDatum(xbase::Date d) { return !d.empty() && d != platzhalter; }

// The manifestation date of each patient: the first visit (in physical
// order) marked as the manifestation, else the first visit of type "I",
// else the date of diagnosis in the master record. Read in one pass over
// each table the first time a patient's date is asked for. Dates that are
// themselves empty or the placeholder do not count.
class Manifestation {
public:
    explicit Manifestation(dbupdate& d) : _d(d) {}

    std::optional<xbase::Date> datum(double patnr) {
        if (!_gelesen) lies();
        for (const auto* quelle : {&_manifest, &_aufnahme, &_diagnose}) {
            auto it = quelle->find(patnr);
            if (it != quelle->end()) return it->second;
        }
        return std::nullopt;
    }

private:
    void lies() {
        _gelesen = true;
        auto verlauf = _d.oeffneDaten("verlauf");
        for (xbase::Record besuch : verlauf.records()) {
            const xbase::Date tag = besuch.date("auf_dat");
            if (besuch.deleted() || !echtesDatum(tag)) continue;
            const double patnr = besuch.number("pat_nr");
            if (besuch.logical("manifest")) _manifest.emplace(patnr, tag);
            if (klinisch::hatCode(besuch, "art", "I")) _aufnahme.emplace(patnr, tag);
        }
        auto diabetik = _d.oeffneDaten("diabetik");
        if (!diabetik.has_field("dia_dat")) return;
        for (xbase::Record stamm : diabetik.records())
            if (!stamm.deleted() && echtesDatum(stamm.date("dia_dat")))
                _diagnose.emplace(stamm.number("pat_nr"), stamm.date("dia_dat"));
    }

    dbupdate& _d;
    bool _gelesen = false;
    std::map<double, xbase::Date> _manifest, _aufnahme, _diagnose;   // first of each patient
};

// The patient's visits of type "W" dated with the placeholder are marked
// deleted; the visit table is opened on the first patient that needs it.
class Platzhalterbesuche {
public:
    explicit Platzhalterbesuche(dbupdate& d) : _d(d) {}

    void loesche(double patnr) {
        if (!_verlauf) _verlauf = _d.oeffneDaten("verlauf");
        const xbase::NamedValues tag{{"pat_nr", xbase::Value(patnr)}, {"auf_dat", xbase::Value(platzhalter)}};
        for (xbase::Record besuch : _verlauf->order("auf_dat").equal_range(tag))
            if (!besuch.deleted() && klinisch::hatCode(besuch, "art", "W")) besuch.remove();
    }

private:
    dbupdate& _d;
    std::optional<xbase::Table> _verlauf;
};

}  // namespace

void dbupdate::updateschulung() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#schulung", _nachrichtparameter);
    if (!tabelleVorhanden("schulung")) return;
    {
        auto schulung = oeffneDaten("schulung");
        klinisch::fuelleLeeresDatum(schulung, "auf_dat", "schuldat");
    }
    korrigiereschulungsdatum();
}

// A training record dated 0001-01-01 in one field gets the other, later
// date; dated so in both (or the other field empty) it gets the patient's
// manifestation date, and his placeholder "W" visits go. The journal entry
// is written only once no record is left that could not be mended.
void dbupdate::korrigiereschulungsdatum() {
    if (pruefe_updateschritt("schul_korr_dat")) return;
    auto schulung = oeffneDaten("schulung");
    if (!klinisch::hatFelder(schulung, {"auf_dat", "schuldat"})) return;
    Manifestation manifestation(*this);
    Platzhalterbesuche besuche(*this);
    bool unfertig = false;
    for (xbase::Record r : schulung.records()) {
        const xbase::Date auf = r.date("auf_dat"), schul = r.date("schuldat");
        if (r.deleted() || (auf != platzhalter && schul != platzhalter)) continue;
        const double patnr = r.number("pat_nr");
        if (echtesDatum(auf) || echtesDatum(schul)) {
            const xbase::Date spaeter = std::max(auf, schul);
            r.set({{"auf_dat", spaeter}, {"schuldat", spaeter}});
        } else if (auto tag = manifestation.datum(patnr)) {
            r.set({{"auf_dat", *tag}, {"schuldat", *tag}});
        } else {
            unfertig = true;
            continue;
        }
        besuche.loesche(patnr);
    }
    if (!unfertig) schreibe_updateschritt("schul_korr_dat");
}

void dbupdate::bereinigeKeineSchulung() {
    if (!tabelleVorhanden("schulung")) return;
    einmalig("keineschulung", [&] {
        auto schulung = oeffneDaten("schulung");
        if (!schulung.has_field("sch_nicht")) return;
        for (xbase::Record r : schulung.records())
            if (!r.deleted() && r.number("sch_nicht") == -1) r.set("sch_nicht", xbase::Value(0));
    });
}
