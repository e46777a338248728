// uebernahmegradbehinderung: the degree of disability of the master
// record becomes an inclusion record on the patient's first outpatient or
// day-clinic visit, for patients without any inclusion record yet. (Asked
// per day instead, a later step that turns the first outpatient visit into
// a medication history record would make the next update add a second
// record on the following visit.) uebernahmemitbetreuung: the single co-care period of
// older releases becomes the team period or the period under guidelines.
#include <map>
#include <set>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/besuchsart.h"
#include "klassen/updatedb/klinisch/tagessatz.h"

namespace {

// The visit type a visit has once the visit records are converted to the
// current codes, which comes later in the update: a visit in an old code
// counts as the visit it becomes, so that the next update, which sees it
// converted, finds the record made now and adds none.
std::string besuchsartNachUmwandlung(const xbase::Record& besuch) {
    const std::string art = alltrim(besuch.str("art"));
    return klinisch::neueBesuchsart(art).value_or(art);
}

// The earliest live visit of type "A" or "S" of each patient, in one pass.
std::map<double, xbase::Date> ersteAmbulanteBesuche(xbase::Table& verlauf) {
    std::map<double, xbase::Date> erste;
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        if (const std::string art = besuchsartNachUmwandlung(besuch); art != "A" && art != "S") continue;
        const xbase::Date tag = besuch.date("auf_dat");
        auto [it, neu] = erste.emplace(besuch.number("pat_nr"), tag);
        if (!neu && tag < it->second) it->second = tag;
    }
    return erste;
}

std::set<double> patientenMitInklusion(xbase::Table& inklusion) {
    std::set<double> patienten;
    for (xbase::Record r : inklusion.records())
        if (!r.deleted()) patienten.insert(r.number("pat_nr"));
    return patienten;
}

// One period of the current co-care fields: start, start precision, end,
// end precision and the flag that it has ended.
struct Zeitraum {
    const char* start;
    const char* startfuz;
    const char* ende;
    const char* endefuz;
    const char* abgeschlossen;
};
constexpr Zeitraum team{"team_s", "team_sf", "team_b", "team_bf", "team_a"};
constexpr Zeitraum richtlinie{"richt_s", "richt_sf", "richt_b", "richt_bf", "richt_a"};

// Copies the legacy period into `z` when all of `z` is still empty, so a
// period the current application has entered is never overwritten.
void uebernimmZeitraum(xbase::Record& r, const Zeitraum& z, bool mitAbschluss) {
    for (const char* feld : {z.start, z.startfuz, z.ende, z.endefuz, z.abgeschlossen})
        if (!r.is_empty(feld)) return;
    xbase::NamedValues werte{{z.start, r.get("start")},
                             {z.startfuz, r.get("startfuz")},
                             {z.ende, r.get("ende")},
                             {z.endefuz, r.get("endefuz")}};
    if (mitAbschluss && !r.is_empty("ende")) werte.emplace_back(z.abgeschlossen, xbase::Value(true));
    r.set(werte);
}

}  // namespace

void dbupdate::uebernahmegradbehinderung() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfadDaten("inklusion"), _nachrichtparameter);
    if (!tabelleVorhanden("inklusion") || !tabelleVorhanden("diabetik")) return;
    const xbase::Value zentrum = getdict("signatur");
    auto diabetik = oeffneDaten("diabetik");
    auto inklusion = oeffneDaten("inklusion");
    if (!diabetik.has_field("grad_behin") || !inklusion.has_field("grad_behin")) return;
    const std::set<double> erfasst = patientenMitInklusion(inklusion);
    std::map<double, xbase::Date> erste;
    {
        auto verlauf = oeffneDaten("verlauf");
        erste = ersteAmbulanteBesuche(verlauf);
    }
    for (xbase::Record stamm : diabetik.records()) {
        const double patnr = stamm.number("pat_nr");
        if (stamm.deleted() || stamm.number("grad_behin") == 0 || erfasst.count(patnr)) continue;
        auto besuch = erste.find(patnr);
        if (besuch == erste.end()) continue;
        inklusion.append({{"pat_nr", stamm.get("pat_nr")},
                          {"auf_dat", xbase::Value(besuch->second)},
                          {"signatur", zentrum},
                                 {"name", stamm.get("name")},
                                 {"vorname", stamm.get("vorname")},
                          {"grad_behin", stamm.get("grad_behin")}});
    }
}

void dbupdate::uebernahmemitbetreuung() {
    if (!tabelleVorhanden("mitbetr")) return;
    einmalig("mitbetr", [&] {
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfadDaten("mitbetr"), _nachrichtparameter);
        auto mitbetr = oeffneDaten("mitbetr");
        if (!klinisch::hatFelder(mitbetr, {"anfangsber", "diagnostik", "dauerbetr", "therapie", "start", "startfuz",
                                           "ende", "endefuz", "team_s", "team_sf", "team_b", "team_bf", "team_a",
                                           "richt_s", "richt_sf", "richt_b", "richt_bf", "richt_a"}))
            return;
        for (xbase::Record r : mitbetr.records()) {
            if (r.deleted()) continue;
            const double betreuung = r.number("anfangsber") + r.number("diagnostik") + r.number("dauerbetr");
            const double therapie = r.number("therapie");
            if (betreuung > 0) uebernimmZeitraum(r, team, true);
            if (therapie > 0) uebernimmZeitraum(r, richtlinie, true);
            if (betreuung + therapie == 0 && !r.is_empty("start")) uebernimmZeitraum(r, team, false);
        }
    });
}
