// updateschulung, korrigiereschulungsdatum, bereinigeKeineSchulung: the
// diabetes training records get their visit date, lose the placeholder date
// 0001-01-01 of older releases and the legacy "no training" code -1.
#include <map>
#include <optional>
#include <set>
#include <vector>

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

// The patient's visits of type "W" dated with the placeholder stood for his
// undated trainings. Once these have their dates, each new day without a
// visit takes one of them (re-dated, so it keeps what this run's earlier
// steps gave it and no later update has to add a visit for the training);
// the others are marked deleted. The visit table is opened on the first
// patient that needs it.
class Platzhalterbesuche {
public:
    explicit Platzhalterbesuche(dbupdate& d) : _d(d) {}

    void ordne(double patnr, const std::set<xbase::Date>& tage) {
        if (!_verlauf) _verlauf = _d.oeffneDaten("verlauf");
        const xbase::Order besuche = _verlauf->order("auf_dat");
        std::vector<xbase::Record> frei;
        for (xbase::Record besuch : besuche.equal_range(schluessel(patnr, platzhalter)))
            if (!besuch.deleted() && klinisch::hatCode(besuch, "art", "W")) frei.push_back(besuch);
        for (xbase::Date tag : tage) {
            if (frei.empty()) break;
            if (hatBesuch(besuche, patnr, tag)) continue;
            frei.back().set("auf_dat", xbase::Value(tag));
            frei.pop_back();
        }
        for (xbase::Record besuch : frei) besuch.remove();
    }

private:
    static xbase::NamedValues schluessel(double patnr, xbase::Date tag) {
        return {{"pat_nr", xbase::Value(patnr)}, {"auf_dat", xbase::Value(tag)}};
    }
    static bool hatBesuch(const xbase::Order& besuche, double patnr, xbase::Date tag) {
        for (xbase::Record besuch : besuche.equal_range(schluessel(patnr, tag)))
            if (!besuch.deleted()) return true;
        return false;
    }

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
// manifestation date. The patient's placeholder "W" visits move to the new
// days or go, once none of his training records keeps the placeholder (a
// record left unmended still has its visit). The journal entry is written only once no record is left
// that could not be mended.
void dbupdate::korrigiereschulungsdatum() {
    if (pruefe_updateschritt("schul_korr_dat")) return;
    auto schulung = oeffneDaten("schulung");
    if (!klinisch::hatFelder(schulung, {"auf_dat", "schuldat"})) return;
    Manifestation manifestation(*this);
    std::map<double, std::set<xbase::Date>> korrigiert;   // patient -> the new days of his trainings
    std::set<double> unfertig;
    for (xbase::Record r : schulung.records()) {
        const xbase::Date auf = r.date("auf_dat"), schul = r.date("schuldat");
        if (r.deleted() || (auf != platzhalter && schul != platzhalter)) continue;
        const double patnr = r.number("pat_nr");
        std::optional<xbase::Date> tag;
        if (echtesDatum(auf) || echtesDatum(schul))
            tag = std::max(auf, schul);
        else
            tag = manifestation.datum(patnr);
        if (!tag) {
            unfertig.insert(patnr);
            continue;
        }
        r.set({{"auf_dat", *tag}, {"schuldat", *tag}});
        korrigiert[patnr].insert(*tag);
    }
    // A patient with a training still undated keeps his placeholder visits for it.
    Platzhalterbesuche besuche(*this);
    for (const auto& [patnr, tage] : korrigiert)
        if (!unfertig.count(patnr)) besuche.ordne(patnr, tage);
    if (unfertig.empty()) schreibe_updateschritt("schul_korr_dat");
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
