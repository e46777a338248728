// The visit records (verlauf) brought to the current codes: medication
// flags, visit types, duplicate records of one day, the one-time field
// conversions and the undated outpatient records of older releases.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_import.h"
#include "klassen/updatedb/klinisch/besuchsart.h"
#include "klassen/updatedb/klinisch/penflags.h"
#include "klassen/updatedb/klinisch/weitereuntersuchungen.h"
#include "platform/paths.h"
#include "prozeduren/tab2blank.h"
#include "xbase/codepage.h"

namespace {

const char* const medikationsflags[] = {
    "med_sulfon", "med_biguan", "med_glin",   "med_alpha",  "med_sensi", "med_inkret",
    "med_sglt2",  "med_hyper",  "med_pille",  "med_insuff", "med_hkrank", "med_stoffw",
    "med_nephro", "med_neuro",  "med_adipos", "med_frei"};

// The fields of the code conversions, found once for the whole table.
struct Codefelder {
    explicit Codefelder(const xbase::Table& verlauf) : art(verlauf.field_index("art")) {
        for (const char* flag : medikationsflags)
            if (auto f = verlauf.find_field(flag)) flags.push_back(*f);
        for (const char* seite : {"art_bis", "art_emp"}) seiten.push_back(verlauf.field_index(seite));
    }
    size_t art;
    std::vector<size_t> flags, seiten;
};

// The codes of one record in their current form, in one write. Gives the
// visit type the record has afterwards, trimmed.
std::string wandleCodes(xbase::Record& besuch, const Codefelder& felder) {
    const auto& namen = besuch.table().fields();
    xbase::NamedValues neu;
    for (size_t f : felder.flags)
        if (alltrim(besuch.str(f)) == "y") neu.emplace_back(namen[f].name, "j");
    std::string art = besuch.str(felder.art);
    if (auto neueArt = klinisch::neueBesuchsart(art)) {
        neu.emplace_back(namen[felder.art].name, *neueArt);
        art = *neueArt;
    }
    for (size_t seite : felder.seiten)
        if (xbase::lower_1252(alltrim(besuch.str(seite))) == "n") neu.emplace_back(namen[seite].name, "9");
    if (!neu.empty()) besuch.set(neu);
    return alltrim(art);
}

// The live records of the table with their day (patient and visit date)
// and the visit type the code conversion left them, sorted by day and in
// physical order within a day. Gathered while the table is walked once, so
// that the day rules need not read the records again in the order of
// their days.
struct Tagessatz {
    uint64_t tag;
    uint32_t recno;
    char art;                 // 'M', 'I', 'W', or ' ' for any other type
    bool geloescht = false;   // by the manifestation rule
};

// A day as one number: the patient number and the visit date.
uint64_t tagDes(int64_t pat_nr, xbase::Date datum) {
    return (static_cast<uint64_t>(pat_nr) << 32) | static_cast<uint32_t>(datum.julian);
}

char artcode(const std::string& art) {
    return art == "M" || art == "I" || art == "W" ? art[0] : ' ';
}

// Calls `regel` with the records of each day that has more than one.
template <class Regel>
void jeTag(std::vector<Tagessatz>& saetze, Regel regel) {
    for (size_t anfang = 0, ende; anfang < saetze.size(); anfang = ende) {
        for (ende = anfang + 1; ende < saetze.size() && saetze[ende].tag == saetze[anfang].tag; ++ende) {}
        if (ende - anfang > 1) regel(saetze.begin() + anfang, saetze.begin() + ende);
    }
}

// The records of a day that count as a second record: not marked deleted
// (also not by the manifestation rule just before), not medication history.
template <class It>
size_t anzahlOhneMedikation(It anfang, It ende) {
    return std::count_if(anfang, ende, [](const Tagessatz& s) { return !s.geloescht && s.art != 'M'; });
}

// A day with several records and a record of the manifestation: the
// manifestation moves to the day's other records as their flag.
void loeseManifestationstageAuf(xbase::Table& verlauf, std::vector<Tagessatz>& saetze) {
    jeTag(saetze, [&](auto anfang, auto ende) {
        if (anzahlOhneMedikation(anfang, ende) < 2) return;
        if (std::none_of(anfang, ende, [](const Tagessatz& s) { return s.art == 'I'; })) return;
        for (auto it = anfang; it != ende; ++it) {
            xbase::Record besuch = verlauf.record(it->recno);
            if (it->art == 'I') {
                besuch.remove();
                it->geloescht = true;
            } else {
                besuch.set("manifest", true);
            }
        }
    });
}

// A record made for an examination is redundant on a day with a visit.
void loescheUeberzaehligeW(xbase::Table& verlauf, std::vector<Tagessatz>& saetze) {
    jeTag(saetze, [&](auto anfang, auto ende) {
        if (anzahlOhneMedikation(anfang, ende) < 2) return;
        for (auto it = anfang; it != ende; ++it)
            if (!it->geloescht && it->art == 'W') verlauf.record(it->recno).remove();
    });
}

bool istArt(const xbase::Record& besuch, const char* art) { return alltrim(besuch.str("art")) == art; }

std::string alsZahl51(double wert) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f", wert);
    return text;
}

// "W" records for the examinations of these patients on that day that have
// no live visit; gives whether it appended any.
bool ergaenzeUntersuchungsbesuche(dbupdate& d, xbase::Table& verlauf, const std::set<int64_t>& patienten,
                                  xbase::Date tag) {
    klinisch::Untersuchungsbesuche neue(d, verlauf);
    bool angefuegt = false;
    for (const std::string& name : klinisch::untersuchungstabellen(d)) {
        if (!d.tabelleVorhanden(name)) continue;
        auto untersuchungen = d.oeffneDaten(name);
        const xbase::Order tage = untersuchungen.order("auf_dat");
        for (int64_t pat_nr : patienten)
            for (const xbase::Record untersuchung : tage.equal_range({{"pat_nr", pat_nr}, {"auf_dat", tag}}))
                if (!untersuchung.deleted()) angefuegt |= neue.ergaenze(untersuchung);
    }
    return angefuegt;
}

}  // namespace

void dbupdate::updateverlauf() {
    const std::string datenverzeichnis = holeVerzeichnisBearbeitungDaten();
    for (const std::string& verzeichnis : _updateverzeichnisse) {
        const std::string pfad = platform::join(verzeichnis, "verlauf.dbf");
        if (istImportverzeichnis(verzeichnis, datenverzeichnis) && !pruefeTabelleOkay(pfad)) continue;
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#verlauf", _nachrichtparameter);
        {
            auto verlauf = oeffne(pfad);
            const Codefelder codefelder(verlauf);
            const size_t pat_nr = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat");
            // One walk converts the codes and groups the live records by
            // day; records deleted by the first day rule are passed over by
            // the second.
            std::vector<Tagessatz> saetze;
            for (xbase::Record besuch : verlauf.records()) {
                const char art = artcode(wandleCodes(besuch, codefelder));
                if (!besuch.deleted())
                    saetze.push_back({tagDes(besuch.integer(pat_nr), besuch.date(auf_dat)), besuch.recno(), art});
            }
            std::sort(saetze.begin(), saetze.end(),
                      [](const Tagessatz& a, const Tagessatz& b) { return std::tie(a.tag, a.recno) < std::tie(b.tag, b.recno); });
            loeseManifestationstageAuf(verlauf, saetze);
            loescheUeberzaehligeW(verlauf, saetze);
            einmaligeUmwandlungenVerlauf(verlauf);
        }
        befuelleverlauf_einheitbe(pfad);
    }
    loescheFalscheAmbulanteDatensaetzeDiagnosen();
}

// The one-time conversions of the visit fields. Each is guarded by its own
// journal entry; those still to do share one walk over the table and one
// write per record, and each entry is written once the walk is through.
void dbupdate::einmaligeUmwandlungenVerlauf(xbase::Table& verlauf) {
    const bool sympdau = !pruefe_updateschritt("sympdau"), pen = !pruefe_updateschritt("penuebernahme"),
               spritz = !pruefe_updateschritt("spritz_unt");
    if (!sympdau && !pen && !spritz) return;
    std::optional<size_t> sym_dau, sympdau_;
    if (sympdau) sym_dau = verlauf.field_index("sym_dau"), sympdau_ = verlauf.field_index("sympdau");
    static const std::pair<const char*, const char*> stellen[] = {
        {"J", "spr_norm"}, {"N", "spr_nnor"}, {"P", "spr_hyp"}, {"O", "spr_atr"}, {"E", "spr_entz"}, {"H", "spr_haem"}};
    std::optional<size_t> spritz_unt;
    if (spritz) spritz_unt = verlauf.field_index("spritz_unt");
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        xbase::NamedValues neu;
        if (sympdau && besuch.number(*sym_dau) > 0 && besuch.is_empty(*sympdau_))
            neu.emplace_back("sympdau", alsZahl51(besuch.number(*sym_dau)));
        if (pen) klinisch::penflagsDazu(besuch, neu);
        if (spritz) {
            const std::string code = xbase::upper_1252(alltrim(besuch.str(*spritz_unt)));
            for (const auto& [kennung, feld] : stellen)
                if (code == kennung) neu.emplace_back(feld, true);
        }
        if (!neu.empty()) besuch.set(neu);
    }
    if (sympdau) schreibe_updateschritt("sympdau");
    if (pen) schreibe_updateschritt("penuebernahme");
    if (spritz) schreibe_updateschritt("spritz_unt");
}

// The undated outpatient records of older releases go. An examination of
// such a day keeps a visit: it gets the "W" record (with its carbohydrate
// unit) that the examination walk of the next update would otherwise make
// once the pack has removed the deleted record, so that the next update
// finds nothing left to do.
void dbupdate::loescheFalscheAmbulanteDatensaetzeDiagnosen() {
    einmalig("ambdiagfalsch", [&] {
        const xbase::Date undatiert = xbase::Date::from_ymd(1, 1, 1);
        std::set<int64_t> patienten;
        {
            auto verlauf = oeffneDaten("verlauf");
            for (xbase::Record besuch : verlauf.records())
                if (!besuch.deleted() && besuch.date("auf_dat") == undatiert && istArt(besuch, "A")) {
                    besuch.remove();
                    patienten.insert(besuch.integer("pat_nr"));
                }
            if (patienten.empty() || !ergaenzeUntersuchungsbesuche(*this, verlauf, patienten, undatiert)) return;
        }
        befuelleverlauf_einheitbe(pfadDaten("verlauf"));
    });
}

void dbupdate::check_wbf() {
    auto verlauf = oeffneDaten("verlauf");
    std::vector<size_t> felder;
    for (const char* feld : {"wbf_a1", "wbf_a2", "akut_krank", "kommentar", "ind_anam"})
        if (auto f = verlauf.find_field(feld)) felder.push_back(*f);
    for (xbase::Record besuch : verlauf.records()) {
        xbase::NamedValues neu;
        for (size_t f : felder) {
            const std::string text = besuch.str(f);
            if (text.find('\t') != std::string::npos)
                neu.emplace_back(verlauf.fields()[f].name, tab2blank(text));
        }
        if (!neu.empty()) besuch.set(neu);
    }
}
