// The visit records (verlauf) brought to the current codes: medication
// flags, visit types, duplicate records of one day, the one-time field
// conversions and the undated outpatient records of older releases.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_import.h"
#include "klassen/updatedb/klinisch/besuchsart.h"
#include "klassen/updatedb/klinisch/einheit_be.h"
#include "klassen/updatedb/klinisch/penflags.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "klassen/updatedb/klinisch/weitereuntersuchungen.h"
#include "platform/paths.h"
#include "prozeduren/tab2blank.h"
#include "xbase/blanks.h"
#include "xbase/codepage.h"
#include "xbase/record_fields.h"

namespace {

const char* const medikationsflags[] = {
    "med_sulfon", "med_biguan", "med_glin",   "med_alpha",  "med_sensi", "med_inkret",
    "med_sglt2",  "med_hyper",  "med_pille",  "med_insuff", "med_hkrank", "med_stoffw",
    "med_nephro", "med_neuro",  "med_adipos", "med_frei"};

// A text field of the code conversions. A character field's text is its
// stored bytes, read as they stand; the text of any other field is read
// only when the field was ever filled.
struct Codefeld {
    Codefeld(const xbase::Table& verlauf, size_t feld)
        : feld(feld), direkt(verlauf.fields()[feld].type == xbase::ftype::Character) {}
    size_t feld;
    bool direkt;
};

// The field's text without the blanks around it.
std::string_view getrimmt(const xbase::RecordFields& felder, std::string_view besuch, Codefeld f) {
    if (!f.direkt && felder.is_blank(besuch, f.feld)) return {};
    return xbase::trim_blanks(felder.text(besuch, f.feld));
}

// A one-letter code in either case (a letter of a-z).
bool istCode(std::string_view text, char klein) {
    return text.size() == 1 && (text[0] == klein || text[0] == klein - ('a' - 'A'));
}

// The fields of the code conversions, found once for the whole table.
struct Codefelder {
    explicit Codefelder(const xbase::Table& verlauf) : art(verlauf.field_index("art")) {
        for (const char* flag : medikationsflags)
            if (auto f = verlauf.find_field(flag)) flags.emplace_back(verlauf, *f);
        for (const char* seite : {"art_bis", "art_emp"}) seiten.emplace_back(verlauf, verlauf.field_index(seite));
    }
    size_t art;
    std::vector<Codefeld> flags, seiten;
};

// The codes of one record (its stored bytes) in their current form, added
// to the record's write. Gives the visit type the record has afterwards,
// trimmed.
std::string wandleCodes(const xbase::RecordFields& felder, std::string_view besuch, const Codefelder& codes,
                        xbase::RecordFields::Values& neu) {
    // A record without a "y" anywhere in its bytes holds no old flag in a
    // character field (whose text is its bytes).
    const bool mitY = besuch.find('y') != std::string_view::npos;
    for (Codefeld f : codes.flags)
        if ((mitY || !f.direkt) && getrimmt(felder, besuch, f) == "y") neu.emplace_back(f.feld, "j");
    std::string art(xbase::trim_blanks(felder.text(besuch, codes.art)));
    if (auto neueArt = klinisch::neueBesuchsart(art)) {
        neu.emplace_back(codes.art, *neueArt);
        art = *neueArt;
    }
    for (Codefeld seite : codes.seiten)
        if (istCode(getrimmt(felder, besuch, seite), 'n')) neu.emplace_back(seite.feld, "9");
    return alltrim(art);
}

// The number as printf's "%5.1f" gives it (cut to 15 characters): one
// decimal, correctly rounded, right-aligned in five characters.
std::string alsZahl51(double wert) {
    char ziffern[400];
    const auto [ende, fehler] = std::to_chars(ziffern, ziffern + sizeof ziffern, wert, std::chars_format::fixed, 1);
    std::string text(ziffern, fehler == std::errc() ? ende : ziffern);
    if (text.size() < 5) text.insert(0, 5 - text.size(), ' ');
    if (text.size() > 15) text.resize(15);
    return text;
}

// The one-time conversions of the visit fields. Each is guarded by its own
// journal entry; those still to do join the write of each record, and each
// entry is written once the table is through.
class EinmaligeUmwandlungen {
public:
    EinmaligeUmwandlungen(dbupdate& d, xbase::Table& verlauf)
        : d_(d),
          verlauf_(verlauf),
          sympdau_(!d.pruefe_updateschritt("sympdau")),
          pen_(!d.pruefe_updateschritt("penuebernahme")),
          spritz_(!d.pruefe_updateschritt("spritz_unt")),
          penflags_(verlauf) {
        if (sympdau_) sym_dau_ = verlauf.field_index("sym_dau"), sympdau_feld_ = verlauf.field_index("sympdau");
        if (spritz_) {
            spritz_unt_.emplace(verlauf, verlauf.field_index("spritz_unt"));
            for (size_t i = 0; i < std::size(stellen); ++i) stellenfelder_[i] = verlauf.find_field(stellen[i].second);
        }
    }

    bool offen() const { return sympdau_ || pen_ || spritz_; }

    // The values a live record (its stored bytes) gets, added to its write.
    void dazu(const xbase::RecordFields& felder, std::string_view besuch, xbase::RecordFields::Values& neu) const {
        // Fields never filled hold nothing to convert: passed over unread.
        if (const std::string_view text = spritz_ ? getrimmt(felder, besuch, *spritz_unt_) : ""; !text.empty()) {
            const std::string code = xbase::upper_1252(text);
            for (size_t i = 0; i < std::size(stellen); ++i)
                if (code == stellen[i].first) neu.emplace_back(stellenfeld(i), true);
        }
        const bool mitDauer = sympdau_ && !felder.is_blank(besuch, sym_dau_);
        const double dauer = mitDauer ? felder.number(besuch, sym_dau_) : 0;
        if (dauer > 0 && felder.is_empty(besuch, sympdau_feld_)) neu.emplace_back(sympdau_feld_, alsZahl51(dauer));
        // None of the pen fields is among the record's other writes.
        if (pen_) penflags_.dazu(felder, besuch, neu);
    }

    void eintragen() {
        if (sympdau_) d_.schreibe_updateschritt("sympdau");
        if (pen_) d_.schreibe_updateschritt("penuebernahme");
        if (spritz_) d_.schreibe_updateschritt("spritz_unt");
    }

private:
    static constexpr std::pair<const char*, const char*> stellen[] = {
        {"J", "spr_norm"}, {"N", "spr_nnor"}, {"P", "spr_hyp"}, {"O", "spr_atr"}, {"E", "spr_entz"}, {"H", "spr_haem"}};

    // A field the table lacks fails as the write by its name would.
    size_t stellenfeld(size_t i) const {
        return stellenfelder_[i] ? *stellenfelder_[i] : verlauf_.field_index(stellen[i].second);
    }

    dbupdate& d_;
    xbase::Table& verlauf_;
    bool sympdau_, pen_, spritz_;
    size_t sym_dau_ = 0, sympdau_feld_ = 0;
    std::optional<Codefeld> spritz_unt_;
    std::optional<size_t> stellenfelder_[std::size(stellen)];
    klinisch::Penflags penflags_;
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

// What the day rules change, written afterwards in physical order (one
// pass over the table instead of a jump per record).
struct Tagesaenderungen {
    std::vector<uint32_t> loeschen, manifest;
};

// A day with several records and a record of the manifestation: the
// manifestation moves to the day's other records as their flag.
void loeseManifestationstageAuf(std::vector<Tagessatz>& saetze, Tagesaenderungen& aenderungen) {
    jeTag(saetze, [&](auto anfang, auto ende) {
        if (anzahlOhneMedikation(anfang, ende) < 2) return;
        if (std::none_of(anfang, ende, [](const Tagessatz& s) { return s.art == 'I'; })) return;
        for (auto it = anfang; it != ende; ++it) {
            if (it->art == 'I') {
                aenderungen.loeschen.push_back(it->recno);
                it->geloescht = true;
            } else {
                aenderungen.manifest.push_back(it->recno);
            }
        }
    });
}

// A record made for an examination is redundant on a day with a visit.
void loescheUeberzaehligeW(std::vector<Tagessatz>& saetze, Tagesaenderungen& aenderungen) {
    jeTag(saetze, [&](auto anfang, auto ende) {
        if (anzahlOhneMedikation(anfang, ende) < 2) return;
        for (auto it = anfang; it != ende; ++it)
            if (!it->geloescht && it->art == 'W') {
                aenderungen.loeschen.push_back(it->recno);
                it->geloescht = true;
            }
    });
}

void schreibe(xbase::Table& verlauf, xbase::RecordFields& felder, Tagesaenderungen& aenderungen) {
    std::sort(aenderungen.manifest.begin(), aenderungen.manifest.end());
    std::sort(aenderungen.loeschen.begin(), aenderungen.loeschen.end());
    if (!aenderungen.manifest.empty()) {
        const size_t manifest = verlauf.field_index("manifest");
        for (uint32_t recno : aenderungen.manifest) felder.set(recno, {{manifest, true}});
    }
    for (uint32_t recno : aenderungen.loeschen) verlauf.record(recno).remove();
}

// "W" records for the examinations of these patients on that day that have
// no live visit. `besucht`: the days with a live visit.
void ergaenzeUntersuchungsbesuche(dbupdate& d, xbase::Table& verlauf, const std::set<int64_t>& patienten,
                                  xbase::Date tag, std::vector<uint64_t> besucht) {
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
// codes, the one-time values still to do and its carbohydrate unit in one
// write, and the live records are grouped by day for the day rules.
// `daten`: the table of the data directory, where the undated outpatient
// records go.
void wandleBesuche(dbupdate& d, xbase::Table& verlauf, bool daten, const klinisch::Broteinheit& broteinheit) {
    xbase::RecordFields felder(verlauf);
    const Codefelder codes(verlauf);
    EinmaligeUmwandlungen einmalig(d, verlauf);
    const size_t pat_nr = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat");
    const xbase::Date undatiert = xbase::Date::from_ymd(1, 1, 1);
    std::vector<Tagessatz> saetze;
    saetze.reserve(verlauf.record_count());
    std::vector<uint32_t> undatierteAmbulante, undatierteOhneEinheit;
    std::vector<std::pair<uint32_t, uint64_t>> undatierteSaetze;   // record, day
    xbase::RecordFields::Values neu;
    for (uint32_t recno = 1; recno <= verlauf.record_count(); ++recno) {
        neu.clear();
        const std::string_view besuch = felder.bytes(recno);
        const bool lebt = !felder.deleted(besuch);
        const xbase::Date datum = felder.date(besuch, auf_dat);
        const uint64_t tag = klinisch::tagesnummer(felder.integer(besuch, pat_nr), datum);
        const std::string art = wandleCodes(felder, besuch, codes, neu);
        const char code = artcode(art);
        // Records of the manifestation and of examinations may go with the
        // day rules: their one-time values and unit wait for those, as does
        // the unit of an undated record of the data directory for the rule
        // of the undated outpatient records.
        const bool undatiertHier = daten && datum == undatiert;
        if (lebt && einmalig.offen() && code != 'I' && code != 'W') einmalig.dazu(felder, besuch, neu);
        if (lebt && code != 'W' && !undatiertHier) broteinheit.dazu(felder, besuch, art, neu);
        felder.set(recno, neu);
        if (!lebt) continue;
        saetze.push_back({tag, recno, code});
        if (undatiertHier) {
            undatierteSaetze.emplace_back(recno, tag);
            if (art == "A") undatierteAmbulante.push_back(recno);
            if (code != 'W') undatierteOhneEinheit.push_back(recno);
        }
    }
    const uint32_t gelesen = verlauf.record_count();
    // Walked in physical order: a stable sort by day keeps it within a day.
    std::stable_sort(saetze.begin(), saetze.end(), [](const Tagessatz& a, const Tagessatz& b) { return a.tag < b.tag; });
    Tagesaenderungen aenderungen;
    loeseManifestationstageAuf(saetze, aenderungen);
    loescheUeberzaehligeW(saetze, aenderungen);
    schreibe(verlauf, felder, aenderungen);
    std::vector<std::pair<uint32_t, char>> spaeter;   // record, type
    for (const Tagessatz& s : saetze)
        if (!s.geloescht && (s.art == 'W' || (einmalig.offen() && s.art == 'I'))) spaeter.emplace_back(s.recno, s.art);
    std::sort(spaeter.begin(), spaeter.end());
    for (const auto& [recno, art] : spaeter) {
        neu.clear();
        const std::string_view besuch = felder.bytes(recno);
        if (einmalig.offen()) einmalig.dazu(felder, besuch, neu);
        broteinheit.dazu(felder, besuch, std::string_view(&art, 1), neu);
        felder.set(recno, neu);
    }
    if (einmalig.offen()) einmalig.eintragen();
    if (!daten) return;
    // The undated days that keep a live visit once the undated outpatient
    // records are gone.
    std::vector<uint64_t> besuchteTage;
    for (const auto& [recno, tag] : undatierteSaetze)
        if (!std::binary_search(aenderungen.loeschen.begin(), aenderungen.loeschen.end(), recno) &&
            std::find(undatierteAmbulante.begin(), undatierteAmbulante.end(), recno) == undatierteAmbulante.end())
            besuchteTage.push_back(tag);
    d.loescheFalscheAmbulanteDatensaetzeDiagnosen(verlauf, undatierteAmbulante, besuchteTage);
    // The units of the undated records that rule left, and of the
    // examination records it added.
    for (uint32_t recno : undatierteOhneEinheit) broteinheit.fuelle(felder, recno);
    for (uint32_t recno = gelesen + 1; recno <= verlauf.record_count(); ++recno) broteinheit.fuelle(felder, recno);
}

}  // namespace

void dbupdate::updateverlauf() {
    const std::string datenverzeichnis = holeVerzeichnisBearbeitungDaten();
    for (const std::string& verzeichnis : _updateverzeichnisse) {
        const std::string pfad = platform::join(verzeichnis, "verlauf.dbf");
        if (istImportverzeichnis(verzeichnis, datenverzeichnis) && !pruefeTabelleOkay(pfad)) continue;
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#verlauf", _nachrichtparameter);
        auto verlauf = oeffne(pfad);
        // The carbohydrate unit fill (befuelleverlauf_einheitbe) joins the
        // walk of the conversions; the definitions of the data directory
        // govern its import folders too.
        const klinisch::Broteinheit broteinheit(einheitendefinitionen(), verlauf, xbase::Date::today());
        wandleBesuche(*this, verlauf, verzeichnis == datenverzeichnis, broteinheit);
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfad, _nachrichtparameter);
    }
}

// The undated outpatient records of older releases go, once. An examination
// of such a day keeps a visit: it gets the "W" record that the examination
// walk of the next update would otherwise make once the pack has removed
// the deleted record, so that the next update finds nothing left to do.
void dbupdate::loescheFalscheAmbulanteDatensaetzeDiagnosen(xbase::Table& verlauf, const std::vector<uint32_t>& undatiert,
                                                           const std::vector<uint64_t>& besuchteTage) {
    einmalig("ambdiagfalsch", [&] {
        std::set<int64_t> patienten;
        for (uint32_t recno : undatiert) {
            xbase::Record besuch = verlauf.record(recno);
            besuch.remove();
            patienten.insert(besuch.integer("pat_nr"));
        }
        if (!patienten.empty())
            ergaenzeUntersuchungsbesuche(*this, verlauf, patienten, xbase::Date::from_ymd(1, 1, 1), besuchteTage);
    });
}

// Tabs in the free texts become blanks. A field never filled, or one
// without a tab, is passed over without a copy of its text.
void dbupdate::check_wbf() {
    auto verlauf = oeffneDaten("verlauf");
    xbase::RecordFields felder(verlauf);
    std::vector<size_t> texte;
    for (const char* feld : {"wbf_a1", "wbf_a2", "akut_krank", "kommentar", "ind_anam"})
        if (auto f = verlauf.find_field(feld)) texte.push_back(*f);
    xbase::RecordFields::Values neu;
    for (uint32_t recno = 1; recno <= verlauf.record_count(); ++recno) {
        neu.clear();
        std::string_view besuch = felder.bytes(recno);
        for (size_t f : texte) {
            if (felder.is_blank(besuch, f) || felder.text(besuch, f).find('\t') == std::string_view::npos) continue;
            neu.emplace_back(f, tab2blank(verlauf.record(recno).str(f)));
            besuch = felder.bytes(recno);
        }
        felder.set(recno, neu);
    }
}
