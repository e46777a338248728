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
#include <unordered_set>
#include <utility>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_import.h"
#include "klassen/updatedb/klinisch/besuchsart.h"
#include "klassen/updatedb/klinisch/penflags.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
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

// The codes of one record in their current form, added to the record's
// write. Gives the visit type the record has afterwards, trimmed.
std::string wandleCodes(const xbase::Record& besuch, const Codefelder& felder, xbase::NamedValues& neu) {
    const auto& namen = besuch.table().fields();
    // A field never filled holds no old code: passed over without reading its text.
    for (size_t f : felder.flags)
        if (!besuch.is_blank(f) && alltrim(besuch.str(f)) == "y") neu.emplace_back(namen[f].name, "j");
    std::string art = besuch.str(felder.art);
    if (auto neueArt = klinisch::neueBesuchsart(art)) {
        neu.emplace_back(namen[felder.art].name, *neueArt);
        art = *neueArt;
    }
    for (size_t seite : felder.seiten)
        if (!besuch.is_blank(seite) && xbase::lower_1252(alltrim(besuch.str(seite))) == "n")
            neu.emplace_back(namen[seite].name, "9");
    return alltrim(art);
}

std::string alsZahl51(double wert) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f", wert);
    return text;
}

// The one-time conversions of the visit fields. Each is guarded by its own
// journal entry; those still to do join the write of each record, and each
// entry is written once the table is through.
class EinmaligeUmwandlungen {
public:
    EinmaligeUmwandlungen(dbupdate& d, const xbase::Table& verlauf)
        : d_(d),
          sympdau_(!d.pruefe_updateschritt("sympdau")),
          pen_(!d.pruefe_updateschritt("penuebernahme")),
          spritz_(!d.pruefe_updateschritt("spritz_unt")) {
        if (sympdau_) sym_dau_ = verlauf.field_index("sym_dau"), sympdau_feld_ = verlauf.field_index("sympdau");
        if (spritz_) spritz_unt_ = verlauf.field_index("spritz_unt");
        for (const char* text : {"bish_pen", "emth_pen"})
            if (auto f = verlauf.find_field(text)) pentexte_.push_back(*f);
    }

    bool offen() const { return sympdau_ || pen_ || spritz_; }

    // The values a live record gets, added to its write.
    void dazu(const xbase::Record& besuch, xbase::NamedValues& neu) const {
        static const std::pair<const char*, const char*> stellen[] = {
            {"J", "spr_norm"}, {"N", "spr_nnor"}, {"P", "spr_hyp"}, {"O", "spr_atr"}, {"E", "spr_entz"}, {"H", "spr_haem"}};
        // Fields never filled hold nothing to convert: passed over unread.
        if (sympdau_ && !besuch.is_blank(sym_dau_))
            if (const double dauer = besuch.number(sym_dau_); dauer > 0 && besuch.is_empty(sympdau_feld_))
                neu.emplace_back("sympdau", alsZahl51(dauer));
        if (pen_ && std::any_of(pentexte_.begin(), pentexte_.end(), [&](size_t f) { return !besuch.is_blank(f); }))
            klinisch::penflagsDazu(besuch, neu);
        if (spritz_ && !besuch.is_blank(spritz_unt_)) {
            const std::string code = xbase::upper_1252(alltrim(besuch.str(spritz_unt_)));
            for (const auto& [kennung, feld] : stellen)
                if (code == kennung) neu.emplace_back(feld, true);
        }
    }

    void eintragen() {
        if (sympdau_) d_.schreibe_updateschritt("sympdau");
        if (pen_) d_.schreibe_updateschritt("penuebernahme");
        if (spritz_) d_.schreibe_updateschritt("spritz_unt");
    }

private:
    dbupdate& d_;
    bool sympdau_, pen_, spritz_;
    size_t sym_dau_ = 0, sympdau_feld_ = 0, spritz_unt_ = 0;
    std::vector<size_t> pentexte_;   // the legacy pen texts the table has
};

// The live records of the table with their day (patient and visit date)
// and the visit type the code conversion left them, sorted by day and in
// physical order within a day. Gathered while the table is walked once, so
// that the day rules need not read the records again in the order of
// their days.
struct Tagessatz {
    uint64_t tag;
    uint32_t recno;
    char art;                 // 'M', 'I', 'W', or ' ' for any other type
    bool geloescht = false;   // by a day rule
};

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
            if (!it->geloescht && it->art == 'W') {
                verlauf.record(it->recno).remove();
                it->geloescht = true;
            }
    });
}


// "W" records for the examinations of these patients on that day that have
// no live visit.
void ergaenzeUntersuchungsbesuche(dbupdate& d, xbase::Table& verlauf, const std::set<int64_t>& patienten,
                                  xbase::Date tag) {
    // The live visits left on those days, found by a seek per patient.
    std::unordered_set<uint64_t> besucht;
    const xbase::Order besuche = verlauf.order("auf_dat");
    for (int64_t pat_nr : patienten)
        for (const xbase::Record besuch : besuche.equal_range({{"pat_nr", pat_nr}, {"auf_dat", tag}}))
            if (!besuch.deleted()) besucht.insert(klinisch::tagesnummer(pat_nr, tag));
    klinisch::Untersuchungsbesuche neue(d, verlauf, std::move(besucht));
    for (const std::string& name : klinisch::untersuchungstabellen(d)) {
        if (!d.tabelleVorhanden(name)) continue;
        auto untersuchungen = d.oeffneDaten(name);
        const xbase::Order tage = untersuchungen.order("auf_dat");
        for (int64_t pat_nr : patienten)
            for (const xbase::Record untersuchung : tage.equal_range({{"pat_nr", pat_nr}, {"auf_dat", tag}}))
                if (!untersuchung.deleted()) neue.ergaenze(pat_nr, tag);
    }
}

// The conversions of one visit table. In one walk each record gets its
// codes and the one-time values still to do in one write, and the live
// records are grouped by day for the day rules. `daten`: the table of the
// data directory, where the undated outpatient records go.
void wandleBesuche(dbupdate& d, xbase::Table& verlauf, bool daten) {
    const Codefelder codefelder(verlauf);
    EinmaligeUmwandlungen einmalig(d, verlauf);
    const size_t pat_nr = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat");
    const xbase::Date undatiert = xbase::Date::from_ymd(1, 1, 1);
    std::vector<Tagessatz> saetze;
    std::vector<uint32_t> undatierteAmbulante;
    for (xbase::Record besuch : verlauf.records()) {
        xbase::NamedValues neu;
        const std::string art = wandleCodes(besuch, codefelder, neu);
        const char code = artcode(art);
        const bool lebt = !besuch.deleted();
        // Records of the manifestation and of examinations may go with the
        // day rules: their one-time values wait for those.
        if (lebt && einmalig.offen() && code != 'I' && code != 'W') einmalig.dazu(besuch, neu);
        if (!neu.empty()) besuch.set(neu);
        if (!lebt) continue;
        const xbase::Date datum = besuch.date(auf_dat);
        saetze.push_back({klinisch::tagesnummer(besuch.integer(pat_nr), datum), besuch.recno(), code});
        if (daten && datum == undatiert && art == "A") undatierteAmbulante.push_back(besuch.recno());
    }
    std::sort(saetze.begin(), saetze.end(),
              [](const Tagessatz& a, const Tagessatz& b) { return std::tie(a.tag, a.recno) < std::tie(b.tag, b.recno); });
    loeseManifestationstageAuf(verlauf, saetze);
    loescheUeberzaehligeW(verlauf, saetze);
    if (einmalig.offen()) {
        for (const Tagessatz& s : saetze) {
            if (s.geloescht || (s.art != 'I' && s.art != 'W')) continue;
            xbase::Record besuch = verlauf.record(s.recno);
            xbase::NamedValues neu;
            einmalig.dazu(besuch, neu);
            if (!neu.empty()) besuch.set(neu);
        }
        einmalig.eintragen();
    }
    if (daten) d.loescheFalscheAmbulanteDatensaetzeDiagnosen(verlauf, undatierteAmbulante);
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
            wandleBesuche(*this, verlauf, verzeichnis == datenverzeichnis);
        }
        befuelleverlauf_einheitbe(pfad);
    }
}

// The undated outpatient records of older releases go, once. An examination
// of such a day keeps a visit: it gets the "W" record that the examination
// walk of the next update would otherwise make once the pack has removed
// the deleted record, so that the next update finds nothing left to do.
void dbupdate::loescheFalscheAmbulanteDatensaetzeDiagnosen(xbase::Table& verlauf, const std::vector<uint32_t>& undatiert) {
    einmalig("ambdiagfalsch", [&] {
        std::set<int64_t> patienten;
        for (uint32_t recno : undatiert) {
            xbase::Record besuch = verlauf.record(recno);
            besuch.remove();
            patienten.insert(besuch.integer("pat_nr"));
        }
        if (!patienten.empty()) ergaenzeUntersuchungsbesuche(*this, verlauf, patienten, xbase::Date::from_ymd(1, 1, 1));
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
