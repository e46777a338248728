// Inpatient data of older releases: overflowing day numbers of stat3, the
// legacy table stat1 carried into the companion table verlauf2, and reason
// and findings carried from there into the visit records.
#include <set>
#include <string>
#include <utility>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"
#include "xbase/index.h"

namespace {

// Fields that older releases kept for inpatient stays beside the visit.
const char* const stationaereBefunde[] = {"sym_dau", "erbr",       "bewussts", "ph",     "aceton", "natrium",
                                          "kalium",  "auf_gewich", "t_inf",    "bikarb", "teilstat"};

bool gefuellt(const xbase::Record& satz, std::string_view feld) {
    return !satz.is_blank(feld) && !satz.is_empty(feld);
}

}  // namespace

void dbupdate::check_stat3() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfadDaten("stat3"), _nachrichtparameter);
    auto stat3 = oeffneDaten("stat3");
    // A day number above 999 shows as asterisks in its three places; such
    // days of a stay are numbered on from 100 in the order they were written.
    for (auto& aufenthalt : xbase::group_by(stat3, "str(pat_nr,6)+dtos(auf_dat)")) {
        bool ueberlauf = false;
        for (const auto& tag : aufenthalt.records) ueberlauf |= tag.number("tag") > 99;
        if (!ueberlauf) continue;
        int zaehler = 99;
        for (auto& tag : aufenthalt.records)
            if (tag.str("tag").find('*') != std::string::npos) tag.set("tag", ++zaehler);
    }
}

void dbupdate::amb2stat() {
    erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeDatenAusTabelle#stat1", _nachrichtparameter);
    if (!tabelleVorhanden("stat1") || !tabelleVorhanden("verlauf2")) return;
    // verlauf2 is built once from the visit records and stat1; a later run
    // would lose what was entered there since.
    einmalig("verlauf2_aufbau", [&] {
        indexreorganisation();
        auto verlauf = oeffneDaten("verlauf");
        auto verlauf2 = oeffneDaten("verlauf2", xbase::OpenMode::Exclusive);
        if (verlauf.record_count() == verlauf2.record_count()) return;   // parallel already
        verlauf2.zap();
        for (const xbase::Record besuch : verlauf.records())
            verlauf2.append({{"pat_nr", besuch.get("pat_nr")}, {"auf_dat", besuch.get("auf_dat")},
                             {"name", besuch.get("name")}, {"vorname", besuch.get("vorname")}});
        auto stat1 = oeffneDaten("stat1");
        xbase::Order tage = verlauf2.order("auf_dat");
        for (const xbase::Record aufenthalt : stat1.records())
            if (auto ziel = tage.find(aufenthalt)) uebertrageBisZumErstenFehler(aufenthalt, *ziel);
    });
}

// Copies the fields of `quelle` in the order of its structure into the
// fields of the same name of `ziel`; the first field that has no
// counterpart, or does not convert, ends the copy.
void dbupdate::uebertrageBisZumErstenFehler(const xbase::Record& quelle, xbase::Record ziel) {
    for (const auto& feld : quelle.table().fields()) {
        const std::string name = xbase::lower_1252(feld.name);
        if (!ziel.table().has_field(name)) return;
        if (!ziel.copy_from(quelle, [&](std::string_view f) { return xbase::lower_1252(f) == name; }).empty())
            return;
    }
}

void dbupdate::statgrund() {
    if (!tabelleVorhanden("verlauf2")) return;
    erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeDatenAusTabelle#verlauf2", _nachrichtparameter);
    auto verlauf = oeffneDaten("verlauf");
    auto verlauf2 = oeffneDaten("verlauf2");
    xbase::Order besuche = verlauf.order("auf_dat");
    // Joined by patient and date: the update appends and the pack removes
    // visit records, so record numbers of the two tables drift apart.
    for (const xbase::Record stationaer : verlauf2.records()) {
        if (stationaer.deleted() || stationaer.is_empty("grund")) continue;
        for (xbase::Record besuch : besuche.equal_range(stationaer)) {
            if (besuch.deleted()) continue;
            if (besuch.is_empty("auf_grund")) besuch.set("auf_grund", stationaer.get("grund"));
            break;
        }
    }
}

void dbupdate::verl2toverl() {
    if (!tabelleVorhanden("verlauf2")) return;
    einmalig("verl2", [&] {
        erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeDatenAusTabelle#verlauf2", _nachrichtparameter);
        auto verlauf = oeffneDaten("verlauf");
        auto verlauf2 = oeffneDaten("verlauf2");
        std::vector<std::string> felder;
        for (const char* feld : stationaereBefunde)
            if (verlauf.has_field(feld) && verlauf2.has_field(feld)) felder.push_back(feld);
        // Findings in any visit record: carried before, or entered there.
        for (const xbase::Record besuch : verlauf.records())
            for (const auto& feld : felder)
                if (!besuch.deleted() && gefuellt(besuch, feld)) return;
        xbase::Order besuche = verlauf.order("auf_dat");
        for (const auto& feld : felder)
            for (const xbase::Record stationaer : verlauf2.records()) {
                if (stationaer.deleted() || !gefuellt(stationaer, feld)) continue;
                for (xbase::Record besuch : besuche.equal_range(stationaer))
                    besuch.copy_from(stationaer, [&](std::string_view f) { return xbase::lower_1252(f) == feld; });
            }
    });
}
