// Inpatient data of older releases: overflowing day numbers of stat3, the
// legacy table stat1 carried into the companion table verlauf2, and reason
// and findings carried from there into the visit records. The two visit
// tables are joined by patient and date throughout: the update appends and
// the pack removes visit records, so record numbers do not pair them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "xbase/codepage.h"
#include "xbase/field.h"
#include "xbase/index.h"
#include "xbase/record_fields.h"

namespace {

// Fields that older releases kept for inpatient stays beside the visit.
const char* const stationaereBefunde[] = {"sym_dau", "erbr",       "bewussts", "ph",     "aceton", "natrium",
                                          "kalium",  "auf_gewich", "t_inf",    "bikarb", "teilstat"};

bool gefuellt(const xbase::RecordFields& felder, std::string_view satz, size_t feld) {
    return !felder.is_blank(satz, feld) && !felder.is_empty(satz, feld);
}

// The first record of the other's patient and date not marked deleted.
std::optional<xbase::Record> ersterLebender(const xbase::Order& tage, const xbase::Record& satz) {
    for (xbase::Record treffer : tage.equal_range(satz))
        if (!treffer.deleted()) return treffer;
    return std::nullopt;
}

// A record's day, as the tag auf_dat of the visit tables groups records.
uint64_t tagVon(const xbase::RecordFields& felder, std::string_view satz, size_t pat_nr, size_t auf_dat) {
    return klinisch::tagesnummer(felder.integer(satz, pat_nr), felder.date(satz, auf_dat));
}

// The live records of each day in physical order: what a walk over the
// day in the tag auf_dat finds when it passes over the deleted ones.
std::unordered_map<uint64_t, std::vector<uint32_t>> lebendeJeTag(const xbase::Table& tabelle) {
    const size_t pat_nr = tabelle.field_index("pat_nr"), auf_dat = tabelle.field_index("auf_dat");
    const xbase::RecordFields felder(tabelle);
    std::unordered_map<uint64_t, std::vector<uint32_t>> tage;
    for (uint32_t recno = 1; recno <= tabelle.record_count(); ++recno) {
        const std::string_view satz = felder.bytes(recno);
        if (!felder.deleted(satz)) tage[tagVon(felder, satz, pat_nr, auf_dat)].push_back(recno);
    }
    return tage;
}

// The fields of a source table in the order of its structure, as far as
// the target table has fields of the same names: found once for all
// records of a copy.
class Feldfolge {
public:
    Feldfolge(const xbase::Table& quelle, xbase::Table& ziel) : ziel_(ziel) {
        for (size_t i = 0; i < quelle.fields().size(); ++i) {
            const auto j = ziel.find_field(xbase::lower_1252(quelle.fields()[i].name));
            if (!j) break;
            paare_.emplace_back(i, *j);
        }
    }

    // Copies those fields of `quelle` into the empty fields of the target's
    // record `recno`; the first that does not convert ends the copy. A
    // filled field keeps its value, so that a repeated copy changes nothing.
    void uebertrage(const xbase::Record& quelle, uint32_t recno) const {
        xbase::RecordFields felder(ziel_);
        const std::string_view ziel = felder.bytes(recno);
        xbase::RecordFields::Pairs leere;
        for (const auto& [i, j] : paare_)
            if (!gefuellt(felder, ziel, j)) leere.emplace_back(i, j);
        felder.copy(recno, quelle, leere);
    }

private:
    xbase::Table& ziel_;
    xbase::RecordFields::Pairs paare_;
};

}  // namespace

void dbupdate::check_stat3() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfadDaten("stat3"), _nachrichtparameter);
    auto stat3 = oeffneDaten("stat3");
    // A day number above 999 shows as asterisks in its three places; such
    // days of a stay are numbered on from 100 in the order they were written.
    const auto aufenthalte = lebendeJeTag(stat3);
    if (aufenthalte.empty()) return;
    const size_t tag = stat3.field_index("tag");
    xbase::RecordFields felder(stat3);
    for (const auto& [_, tage] : aufenthalte) {
        if (std::none_of(tage.begin(), tage.end(), [&](uint32_t r) { return felder.number(felder.bytes(r), tag) > 99; }))
            continue;
        int zaehler = 99;
        for (uint32_t recno : tage)
            if (felder.text(felder.bytes(recno), tag).find('*') != std::string_view::npos)
                felder.set(recno, {{tag, ++zaehler}});
    }
}

void dbupdate::amb2stat() {
    erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeDatenAusTabelle#stat1", _nachrichtparameter);
    if (!tabelleVorhanden("stat1") || !tabelleVorhanden("verlauf2")) return;
    // Every index of the data directory was built with the structure
    // migration and the engine keeps it current through every write since;
    // only a visit table without the tag auf_dat, which the steps after
    // this one seek by, has its index built here.
    for (const char* tabelle : {"verlauf", "verlauf2"})
        if (!oeffneDaten(tabelle).has_tag("auf_dat")) indexreorganisation(std::string(tabelle) + ".dbf");
    auto verlauf = oeffneDaten("verlauf");
    auto verlauf2 = oeffneDaten("verlauf2", xbase::OpenMode::Exclusive);
    auto stat1 = oeffneDaten("stat1");
    // Each stay of stat1 goes into the verlauf2 record of its visit day, made
    // when the day has none; the records there stay as they are, with what
    // was entered since. (Built anew from verlauf, as older releases did, a
    // set transferred again or a table grown by the update's own records
    // would lose them.) The first live record of each day of both tables is
    // read in one walk; the records made for stays join them.
    const auto besuche = klinisch::ersteJeTag(verlauf);
    auto tage = klinisch::ersteJeTag(verlauf2);
    const Feldfolge folge(stat1, verlauf2);
    const size_t pat_nr = stat1.field_index("pat_nr"), auf_dat = stat1.field_index("auf_dat");
    const xbase::RecordFields aufenthalte(stat1);
    for (uint32_t recno = 1; recno <= stat1.record_count(); ++recno) {
        const std::string_view aufenthalt = aufenthalte.bytes(recno);
        if (aufenthalte.deleted(aufenthalt)) continue;
        const uint64_t tag = tagVon(aufenthalte, aufenthalt, pat_nr, auf_dat);
        auto ziel = tage.find(tag);
        if (ziel == tage.end()) {
            const auto besuch = besuche.find(tag);
            if (besuch == besuche.end()) continue;   // a stay without its visit
            const xbase::Record b = verlauf.record(besuch->second);
            const xbase::Record neu = verlauf2.append({{"pat_nr", b.get("pat_nr")}, {"auf_dat", b.get("auf_dat")},
                                                      {"name", b.get("name")}, {"vorname", b.get("vorname")}});
            ziel = tage.emplace(tag, neu.recno()).first;
        }
        folge.uebertrage(stat1.record(recno), ziel->second);
    }
}

// Copies the fields of `quelle` in the order of its structure into the
// empty fields of the same name of `ziel`; the first field that has no
// counterpart, or does not convert, ends the copy. A filled field keeps
// its value, so that a repeated copy changes nothing.
void dbupdate::uebertrageBisZumErstenFehler(const xbase::Record& quelle, xbase::Record ziel) {
    Feldfolge(quelle.table(), ziel.table()).uebertrage(quelle, ziel.recno());
}

void dbupdate::statgrund() {
    if (!tabelleVorhanden("verlauf2")) return;
    erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeDatenAusTabelle#verlauf2", _nachrichtparameter);
    auto verlauf = oeffneDaten("verlauf");
    auto verlauf2 = oeffneDaten("verlauf2");
    // Few inpatient records give a reason: each seeks its visit by the tag.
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
        {
            std::vector<size_t> befunde;
            for (const auto& feld : felder) befunde.push_back(verlauf.field_index(feld));
            const xbase::RecordFields besuche(verlauf);
            for (uint32_t recno = 1; recno <= verlauf.record_count(); ++recno) {
                const std::string_view besuch = besuche.bytes(recno);
                if (besuche.deleted(besuch)) continue;
                for (size_t feld : befunde)
                    if (gefuellt(besuche, besuch, feld)) return;
            }
        }
        // Few inpatient records hold findings: each seeks its visits by the tag.
        xbase::Order besuche = verlauf.order("auf_dat");
        const xbase::RecordFields stationaer(verlauf2);
        for (const auto& feld : felder) {
            const size_t befund = verlauf2.field_index(feld);
            for (uint32_t recno = 1; recno <= verlauf2.record_count(); ++recno) {
                const std::string_view satz = stationaer.bytes(recno);
                if (stationaer.deleted(satz) || !gefuellt(stationaer, satz, befund)) continue;
                const xbase::Record quelle = verlauf2.record(recno);
                for (xbase::Record besuch : besuche.equal_range(quelle))
                    if (!besuch.deleted())
                        besuch.copy_from(quelle, [&](std::string_view f) { return xbase::lower_1252(f) == feld; });
            }
        }
    });
}
