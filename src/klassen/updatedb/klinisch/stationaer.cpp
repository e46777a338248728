// Inpatient data of older releases: overflowing day numbers of stat3, the
// legacy table stat1 carried into the companion table verlauf2, and reason
// and findings carried from there into the visit records. The two visit
// tables are joined by patient and date throughout: the update appends and
// the pack removes visit records, so record numbers do not pair them.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "xbase/codepage.h"
#include "xbase/field.h"
#include "xbase/index.h"

namespace {

// Fields that older releases kept for inpatient stays beside the visit.
const char* const stationaereBefunde[] = {"sym_dau", "erbr",       "bewussts", "ph",     "aceton", "natrium",
                                          "kalium",  "auf_gewich", "t_inf",    "bikarb", "teilstat"};

bool gefuellt(const xbase::Record& satz, std::string_view feld) {
    return !satz.is_blank(feld) && !satz.is_empty(feld);
}

// The first record of the other's patient and date not marked deleted.
std::optional<xbase::Record> ersterLebender(const xbase::Order& tage, const xbase::Record& satz) {
    for (xbase::Record treffer : tage.equal_range(satz))
        if (!treffer.deleted()) return treffer;
    return std::nullopt;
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
    // The step seeks by the tag auf_dat of the two visit tables. Every index
    // of the data directory was built with the structure migration and the
    // engine keeps it current through every write since, so only a table
    // without that tag has its index built first.
    for (const char* tabelle : {"verlauf", "verlauf2"})
        if (!oeffneDaten(tabelle).has_tag("auf_dat")) indexreorganisation(std::string(tabelle) + ".dbf");
    auto verlauf = oeffneDaten("verlauf");
    auto verlauf2 = oeffneDaten("verlauf2", xbase::OpenMode::Exclusive);
    auto stat1 = oeffneDaten("stat1");
    // Each stay of stat1 goes into the verlauf2 record of its visit day, made
    // when the day has none; the records there stay as they are, with what
    // was entered since. (Built anew from verlauf, as older releases did, a
    // set transferred again or a table grown by the update's own records
    // would lose them.)
    xbase::Order besuche = verlauf.order("auf_dat");
    // The first live verlauf2 record of each day, read in one walk; the
    // records made for stays join it.
    std::unordered_map<uint64_t, uint32_t> tage;
    {
        const size_t pat_nr = verlauf2.field_index("pat_nr"), auf_dat = verlauf2.field_index("auf_dat");
        for (const xbase::Record tag : verlauf2.records())
            if (!tag.deleted()) tage.try_emplace(klinisch::tagesnummer(tag.integer(pat_nr), tag.date(auf_dat)), tag.recno());
    }
    const size_t pat_nr = stat1.field_index("pat_nr"), auf_dat = stat1.field_index("auf_dat");
    for (const xbase::Record aufenthalt : stat1.records()) {
        if (aufenthalt.deleted()) continue;
        const uint64_t tag = klinisch::tagesnummer(aufenthalt.integer(pat_nr), aufenthalt.date(auf_dat));
        std::optional<xbase::Record> ziel;
        if (auto it = tage.find(tag); it != tage.end()) ziel = verlauf2.record(it->second);
        if (!ziel) {
            auto besuch = ersterLebender(besuche, aufenthalt);
            if (!besuch) continue;   // a stay without its visit
            ziel = verlauf2.append({{"pat_nr", besuch->get("pat_nr")}, {"auf_dat", besuch->get("auf_dat")},
                                    {"name", besuch->get("name")}, {"vorname", besuch->get("vorname")}});
            tage.emplace(tag, ziel->recno());
        }
        uebertrageBisZumErstenFehler(aufenthalt, *ziel);
    }
}

// Copies the fields of `quelle` in the order of its structure into the
// empty fields of the same name of `ziel`; the first field that has no
// counterpart, or does not convert, ends the copy. A filled field keeps
// its value, so that a repeated copy changes nothing.
void dbupdate::uebertrageBisZumErstenFehler(const xbase::Record& quelle, xbase::Record ziel) {
    for (const auto& feld : quelle.table().fields()) {
        const std::string name = xbase::lower_1252(feld.name);
        if (!ziel.table().has_field(name)) return;
        if (!gefuellt(ziel, name) &&
            !ziel.copy_from(quelle, [&](std::string_view f) { return xbase::same_name(f, feld.name); }).empty())
            return;
    }
}

void dbupdate::statgrund() {
    if (!tabelleVorhanden("verlauf2")) return;
    erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeDatenAusTabelle#verlauf2", _nachrichtparameter);
    auto verlauf = oeffneDaten("verlauf");
    auto verlauf2 = oeffneDaten("verlauf2");
    xbase::Order besuche = verlauf.order("auf_dat");
    for (const xbase::Record stationaer : verlauf2.records()) {
        if (stationaer.deleted() || stationaer.is_empty("grund")) continue;
        auto besuch = ersterLebender(besuche, stationaer);
        if (besuch && besuch->is_empty("auf_grund")) besuch->set("auf_grund", stationaer.get("grund"));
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
                    if (!besuch.deleted())
                        besuch.copy_from(stationaer, [&](std::string_view f) { return xbase::lower_1252(f) == feld; });
            }
    });
}
