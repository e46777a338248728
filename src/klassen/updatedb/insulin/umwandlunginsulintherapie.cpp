/*
 * Turns the therapy row of one visit side into a list of field and value pairs for the summary
 * fields of the visit; the conversions write to no table themselves. The constructor reads the
 * premix table into a map and finds the visit's columns for both sides, and every conversion picks
 * its target fields through these. Source columns are looked up on first use and kept per table
 * path, side and kind of list, so later rows are read by position. The pump and intensified kinds
 * share one routine, the premix kind joins copied fields with computed shares, and the free schema
 * adds up single injections by hour.
 */
#include "klassen/updatedb/insulin/umwandlunginsulintherapie.h"

#include <array>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

using insulin::Seitenfelder;
using insulin::Seitenspalten;
using insulin::Werte;
using insulin::dazu;

namespace insulin {

// The enum value is used directly as an index, so the prefixes must stand in the order of
// `Slotwert`. The names are static, so the returned reference stays valid. Only 'e' selects the e
// name; any other character gives the b name.
const std::string& slotfeld(Slotwert wert, int slot, char seite) {
    static const auto namen = [] {
        static const char* const praefixe[] = {"ebe_", "dbe_", "kfa_", "verz_", "typk_", "typa_"};
        std::array<std::array<std::array<std::string, 2>, anzahlMahlzeiten>, std::size(praefixe)> n;
        for (size_t p = 0; p < std::size(praefixe); ++p)
            for (int m = 0; m < anzahlMahlzeiten; ++m)
                for (int e = 0; e < 2; ++e) n[p][m][e] = praefixe[p] + mahlzeit(m) + (e ? 'e' : 'b');
        return n;
    }();
    return namen[static_cast<size_t>(wert)][slot][seite == 'e'];
}

int slotnummer(std::string_view code) {
    static const auto codes = [] {
        std::array<std::string, anzahlMahlzeiten> c;
        for (int m = 0; m < anzahlMahlzeiten; ++m) c[m] = mahlzeit(m);
        return c;
    }();
    for (int m = 0; m < anzahlMahlzeiten; ++m)
        if (codes[m] == code) return m;
    // The comparison is exact, so "FR" is as unknown as a misspelt code. Throwing keeps a wrong
    // code from being summed as some other meal.
    throw std::invalid_argument("no meal slot " + std::string(code));
}

}  // namespace insulin

using insulin::Slotwert;
using insulin::slotfeld;

namespace {

// The premix row's fields of a side at one of its four slots: the units
// ("bimorgens", "eiabends") or the premix key ("bmmorgens", "emspaet").
const std::string& mischfeld(bool schluessel, int slot, bool seiteB) {
    // The two flags serve as indices: false is 0 and true is 1. The loops therefore have to put
    // the units and side e at 0, the premix keys and side b at 1.
    static const auto namen = [] {
        std::array<std::array<std::array<std::string, 4>, 2>, 2> n;
        for (int k = 0; k < 2; ++k)
            for (int b = 0; b < 2; ++b)
                for (int m = 0; m < 4; ++m)
                    n[k][b][m] = std::string(1, b ? 'b' : 'e') + (k ? 'm' : 'i') + insulin::mischslot(m);
        return n;
    }();
    return namen[schluessel][seiteB][slot];
}

// The visit slot (morning, noon, evening, late) of an injection hour.
int tagesslot(int stunde) {
    if (stunde >= 5 && stunde <= 9) return 0;
    if (stunde >= 10 && stunde <= 14) return 1;
    if (stunde >= 15 && stunde <= 19) return 2;
    // Takes the hours 20 to 23 and also 0 to 4: an injection at 04:59 belongs to the late slot,
    // one at 05:00 to the morning.
    return 3;
}

// Pump and intensified lists: after the slot fields, the row's other fields.
enum Slotspalte {
    // Six values for seven meals fill the positions 0 to 41, so `slotKalorien` is 42 and `slotPen`
    // 48. The order must match the names that `slotspalten` appends after the slot fields.
    slotKalorien = 6 * insulin::anzahlMahlzeiten, slotPraeparat, slotTypPumpe, slotBasal, slotDosisauslassung,
    slotAbweichung, slotPen
};
// Part of the cache key in `spalten`, which keeps the different column lists of one table and side
// apart.
enum Liste { listeSlots, listeMisch, listeMinimal };

}  // namespace

umwandlunginsulintherapie::umwandlunginsulintherapie(xbase::Table& insmisch, const xbase::Table& verlauf)
    : b_(std::make_unique<Seitenspalten>(verlauf, 'b')), e_(std::make_unique<Seitenspalten>(verlauf, 'e')) {
    const size_t key = insmisch.field_index("key"), name = insmisch.field_index("name"),
                 altanteil = insmisch.field_index("altanteil"), kurzart = insmisch.field_index("kurzart"),
                 langart = insmisch.field_index("langart");
    for (xbase::Record satz : insmisch.records()) {
        if (satz.deleted()) continue;
        // The first row of a key is the one a lookup finds.
        insmisch_.try_emplace(satz.number(key), Mischung{satz.number(altanteil), satz.text(name),
                                                         satz.text(kurzart), satz.text(langart)});
    }
}

// The map is filled only in the constructor, so the pointer stays valid as long as the object.
// Callers must expect null for a key that the premix table does not have.
const umwandlunginsulintherapie::Mischung* umwandlunginsulintherapie::mischung(double key) const {
    const auto it = insmisch_.find(key);
    return it == insmisch_.end() ? nullptr : &it->second;
}

double umwandlunginsulintherapie::holemischinsanteil(double einheiten, double key, bool kurz) const {
    const Mischung* m = mischung(key);
    if (!m) return 0;
    // `altanteil` is the short-acting share in percent, the long-acting part is the rest up to
    // 100. For 20 units and a share of 30 this gives 20 * 30 / 100 = 6 short-acting and 20 * 70 /
    // 100 = 14 long-acting units.
    return einheiten * (kurz ? m->altanteil : 100 - m->altanteil) / 100;
}

std::string umwandlunginsulintherapie::holeSpeicherwertArtInsulinkategorie(double einheiten, double key,
                                                                           std::string_view feld) const {
    const Mischung* m = mischung(key);
    // A part without units gets no type, even when the premix is known; an unknown premix gives
    // none either.
    if (einheiten <= 0 || !m) return insulin::keinTyp;
    // Every field name other than "kurzart" selects the long-acting type.
    return feld == "kurzart" ? m->kurzart : m->langart;
}

std::string umwandlunginsulintherapie::holeSpeicherwertArtInsulinkategorieKurzwirkam(double einheiten,
                                                                                     double key) const {
    return holeSpeicherwertArtInsulinkategorie(einheiten, key, "kurzart");
}

std::string umwandlunginsulintherapie::holeSpeicherwertArtInsulinkategorieLangwirksam(double einheiten,
                                                                                      double key) const {
    return holeSpeicherwertArtInsulinkategorie(einheiten, key, "langart");
}

std::string umwandlunginsulintherapie::getpraep(const xbase::Record& zeile, bool seiteB) const {
    for (int slot = 0; slot < 4; ++slot) {
        const double key = zeile.number(mischspalten(zeile.table(), seiteB ? 'b' : 'e')[insulin::mischSchluessel + slot]);
        // The first key above 1 decides, in the order of the slots. With the keys 0, 1, 7, 9 the
        // name of premix 7 is returned; if 7 is unknown the result is empty, and 9 is not tried.
        if (key > 1) {
            const Mischung* m = mischung(key);
            return m ? alltrim(m->name) : std::string();
        }
    }
    return {};
}

// Reads the fields by name and skips slots that are not given. Breakfast with 1.5 units times 4
// and a snack with 1 times 2 add up to 8. `pumpeict` forms the same products by column position,
// so a change of the formula has to be made in both places.
double umwandlunginsulintherapie::add_2(const xbase::Record& zeile, char seite, std::string_view slot1,
                                        std::optional<std::string_view> slot2,
                                        std::optional<std::string_view> slot3) {
    double summe = 0;
    for (const auto& slot : {std::optional<std::string_view>(slot1), slot2, slot3})
        if (slot) {
            const int m = insulin::slotnummer(*slot);
            summe += zeile.number(slotfeld(Slotwert::ebe, m, seite)) * zeile.number(slotfeld(Slotwert::dbe, m, seite));
        }
    return summe;
}

// `namen` is called only when the combination of path, side and list is new; a later call gets the
// stored columns without its names being compared. Each entry is allocated on its own, so
// references handed out earlier survive the growth of the vector. The cache changes inside const
// methods and has no lock, so one object must not be used by several threads at once.
const server::Spalten& umwandlunginsulintherapie::spalten(const xbase::Table& tabelle, char seite, int liste,
                                                         const std::function<std::vector<std::string>()>& namen) const {
    for (const auto& q : quellspalten_)
        if (q->seite == seite && q->liste == liste && q->tabelle == tabelle.path().native()) return q->felder;
    quellspalten_.push_back(std::make_unique<Quellspalten>(
        Quellspalten{tabelle.path().native(), seite, liste, server::Spalten(tabelle, namen())}));
    return quellspalten_.back()->felder;
}

const server::Spalten& umwandlunginsulintherapie::mischspalten(const xbase::Table& mischins, char seite) const {
    return spalten(mischins, seite, listeMisch, [&] {
        std::vector<std::string> namen;
        // The units come first (positions 0 to 3), then the keys (4 to 7), and the four names
        // below take 8 to 11, as `Mischspalte` numbers them.
        for (bool schluessel : {false, true})
            for (int slot = 0; slot < 4; ++slot) namen.push_back(mischfeld(schluessel, slot, seite == 'b'));
        const Seitenfelder& s = insulin::seitenfelder(seite);
        for (const char* name : {"ins_abw", seite == 'b' ? "bkorrfakt" : "ekorrfakt", s.pen, s.smrtpn}) namen.emplace_back(name);
        return namen;
    });
}

// Each slot's units are split by the share of its own premix, so the four slots may hold different
// premixes. The amounts pass through `gespeichert` before the types are chosen: a part that is
// stored as 0 then gets no type.
Werte umwandlunginsulintherapie::mischanteile(const xbase::Record& besuch, const xbase::Record& zeile,
                                             char seite) const {
    const Seitenspalten& s = seitenspalten(seite);
    const server::Spalten& q = mischspalten(zeile.table(), seite);
    const xbase::Table& verlauf = besuch.table();
    Werte werte;
    werte.reserve(16);
    for (int slot = 0; slot < 4; ++slot) {
        const double einheiten = zeile.number(q[insulin::mischEinheiten + slot]);
        const double key = zeile.number(q[insulin::mischSchluessel + slot]);
        // The types follow the units as the visit stores them.
        const double kurz = insulin::gespeichert(verlauf, s.kurz(slot), holemischinsanteil(einheiten, key, true));
        const double lang = insulin::gespeichert(verlauf, s.lang(slot), holemischinsanteil(einheiten, key, false));
        dazu(werte, s.kurz(slot), kurz);
        dazu(werte, s.lang(slot), lang);
        dazu(werte, s.kurztyp(slot), holeSpeicherwertArtInsulinkategorieKurzwirkam(kurz, key));
        dazu(werte, s.langtyp(slot), holeSpeicherwertArtInsulinkategorieLangwirksam(lang, key));
    }
    return werte;
}

// Pairs the columns of both tables by name, with the prefix compared regardless of case; a field
// that the visit table lacks is left out. The entries lie in the vector itself, so a returned
// reference holds only until another combination is added; `mischins` has finished its loop by
// then.
const std::vector<std::pair<size_t, size_t>>& umwandlunginsulintherapie::gruppenfelder(
    const xbase::Table& verlauf, const xbase::Table& mischins, char seite) const {
    for (const Gruppenfelder& g : gruppenfelder_)
        if (g.seite == seite && g.verlauf == verlauf.path().native() && g.mischins == mischins.path().native())
            return g.felder;
    const std::string gruppe = seite == 'b' ? "B_" : "E_";
    std::vector<std::pair<size_t, size_t>> auswahl;
    const auto& felder = mischins.fields();
    for (size_t i = 0; i < felder.size(); ++i)
        if (xbase::upper_1252(felder[i].name).starts_with(gruppe))
            if (const auto j = verlauf.find_field(felder[i].name)) auswahl.emplace_back(i, *j);
    gruppenfelder_.push_back({verlauf.path().native(), mischins.path().native(), seite, std::move(auswahl)});
    return gruppenfelder_.back().felder;
}

Werte umwandlunginsulintherapie::mischins(const xbase::Record& besuch, const xbase::Record& zeile, char seite) const {
    const Seitenspalten& s = seitenspalten(seite);
    const server::Spalten& q = mischspalten(zeile.table(), seite);
    Werte werte;
    werte.reserve(48);
    // The premix row's own carbohydrate and calorie fields, by name.
    for (const auto& [von, nach] : gruppenfelder(besuch.table(), zeile.table(), seite)) dazu(werte, nach, zeile.get(von));
    dazu(werte, s.ins_abw(), zeile.get(q[insulin::mischAbweichung]));
    dazu(werte, s.kfa(), zeile.get(q[insulin::mischKorrektur]));
    dazu(werte, s.pen(), zeile.get(q[insulin::mischPen]));
    dazu(werte, s.smrtpn(), zeile.get(q[insulin::mischSmartpen]));
    insulin::anhaengen(werte, mischanteile(besuch, zeile, seite));
    dazu(werte, s.praep(), getpraep(zeile, seite == 'b'));
    return werte;
}

// The pump and intensified tables are read through the same column list; the flag decides how
// units, types and the pump and pen marks are derived from it.
Werte umwandlunginsulintherapie::ict(const xbase::Record& zeile, char seite) const {
    return pumpeict(zeile, seite, true);
}

Werte umwandlunginsulintherapie::pumpe(const xbase::Record& zeile, char seite) const {
    return pumpeict(zeile, seite, false);
}

const server::Spalten& umwandlunginsulintherapie::slotspalten(const xbase::Table& tabelle, char seite) const {
    return spalten(tabelle, seite, listeSlots, [&] {
        std::vector<std::string> namen;
        // The value is the outer loop and the meal the inner one, which is what `slotindex`
        // calculates: `dbe` at meal slot 3 stands at 1 * 7 + 3 = 10. A new `Slotwert` after `typa`
        // would need this bound and `slotKalorien` changed as well.
        for (int wert = 0; wert <= static_cast<int>(Slotwert::typa); ++wert)
            for (int slot = 0; slot < insulin::anzahlMahlzeiten; ++slot)
                namen.push_back(slotfeld(static_cast<Slotwert>(wert), slot, seite));
        const bool b = seite == 'b';
        // `dosausl` and `ins_abw` carry no side in their names, so both sides read the same
        // column.
        for (const char* name : {b ? "gkal_b" : "gkal_e", b ? "praep_b" : "praep_e", b ? "typa_bis" : "typa_em",
                                 b ? "basal_b" : "basal_e", "dosausl", "ins_abw", insulin::seitenfelder(seite).pen})
            namen.emplace_back(name);
        return namen;
    });
}

// One pass over the seven meals collects carbohydrates, units and correction factors; then the
// meals are condensed to the four slots of the visit.
Werte umwandlunginsulintherapie::pumpeict(const xbase::Record& zeile, char seite, bool intensiv) const {
    const Seitenspalten& s = seitenspalten(seite);
    Werte werte;
    werte.reserve(40);
    double kohlenhydrate = 0, faktoren = 0;
    int gezaehlt = 0;
    std::array<double, insulin::anzahlMahlzeiten> einheiten{};
    const server::Spalten& f = slotspalten(zeile.table(), seite);
    auto slotwert = [&](Slotwert wert, int slot) { return f[insulin::slotindex(wert, slot)]; };
    for (int slot = 0; slot < insulin::anzahlMahlzeiten; ++slot) {
        const double dbe = zeile.number(slotwert(Slotwert::dbe, slot));
        einheiten[slot] = zeile.number(slotwert(Slotwert::ebe, slot)) * dbe;   // as add_2 counts them
        dazu(werte, s.be(slot), dbe);
        kohlenhydrate += dbe;
        // Meals without a factor do not lower the mean: 40, 0 and 35 give 75 / 2, rounded down to
        // 37. Without any factor the count is 0, and the result is 0 instead of a division by
        // zero.
        if (const double kfa = zeile.number(slotwert(Slotwert::kfa, slot)); kfa > 0) {
            faktoren += kfa;
            ++gezaehlt;
        }
    }
    dazu(werte, s.ges_kal(), zeile.get(f[slotKalorien]));
    dazu(werte, s.praep(), zeile.get(f[slotPraeparat]));
    dazu(werte, s.ges_be(), kohlenhydrate);
    dazu(werte, s.kfa(), gezaehlt ? std::floor(faktoren / gezaehlt) : 0.0);

    auto verz = [&](int slot) { return zeile.number(slotwert(Slotwert::verz, slot)); };
    // Meal slots: fr 0, zm1 1, zm2 2, mi 3, zm3 4, ab 5, sp 6.
    const std::array<double, 4> lang = intensiv ? std::array<double, 4>{verz(0) + verz(1) + verz(2), verz(3) + verz(4),
                                                                        verz(5), verz(6)}
                                                : std::array<double, 4>{0, 0, 0, 0};
    // Sums begun at 0, as add_2 sums.
    const auto& e = einheiten;
    // A pump's late slot holds the basal rate, so its late meal moves to the evening. Meal units
    // of 6, 0, 2, 8, 1, 7, 3 give 8, 9, 7, 3 for the intensified kind, and 8, 9, 10, 20 for a pump
    // with a basal value of 20.
    const std::array<double, 4> kurz = {0.0 + e[0] + e[1] + e[2], 0.0 + e[3] + e[4],
                                        intensiv ? 0.0 + e[5] : 0.0 + e[5] + e[6],
                                        intensiv ? 0.0 + e[6] : zeile.number(f[slotBasal])};
    // Only the main meal of each slot supplies the type; the types of the three snacks do not
    // reach the visit.
    static const int typslots[] = {0, 3, 5, 6};   // fr, mi, ab, sp
    for (int slot = 0; slot < 4; ++slot) {
        dazu(werte, s.lang(slot), lang[slot]);
        dazu(werte, s.kurz(slot), kurz[slot]);
        // A pump row gives "NPH" as the long-acting type in all four slots, although their
        // long-acting units are 0, and repeats its single type field for the short-acting part.
        dazu(werte, s.langtyp(slot), intensiv ? zeile.get(slotwert(Slotwert::typk, typslots[slot]))
                                               : xbase::Value("NPH"));
        dazu(werte, s.kurztyp(slot), intensiv ? zeile.get(slotwert(Slotwert::typa, typslots[slot]))
                                               : zeile.get(f[slotTypPumpe]));
    }
    if (!intensiv) {
        // The basal rate stands in the late slot (set above).
        if (seite == 'b') dazu(werte, s.pumpe(), "j");
        else dazu(werte, s.pen(), "n");
        dazu(werte, s.dosausl(), zeile.get(f[slotDosisauslassung]));
    } else {
        // Only the previous therapy says whether the patient uses a pump; an
        // intensified recommendation leaves that as it is.
        if (seite == 'b') dazu(werte, s.pumpe(), "n");
        dazu(werte, s.pen(), zeile.get(f[slotPen]));
    }
    dazu(werte, s.ins_abw(), zeile.get(f[slotAbweichung]));
    return werte;
}

// Static, as it needs neither the premix map nor the column caches; the caller supplies the side's
// visit fields. The start values are what a side without injections returns.
Werte umwandlunginsulintherapie::freiesSchema(const server::Freischema& schema, int64_t pat_nr, xbase::Date datum,
                                             const Seitenspalten& s) {
    std::array<double, 4> kurz{}, lang{};
    std::array<std::string, 4> kurztyp, langtyp;
    kurztyp.fill(insulin::keinTyp);
    langtyp.fill(insulin::keinTyp);
    const auto& zeilen = schema.zeilen(pat_nr, datum, s.namen().buchstabe);
    xbase::Table& freiins = schema.tabelle();
    if (!zeilen.empty()) {
        const size_t auf_dat = freiins.field_index("auf_dat"), edos_ = freiins.field_index("edos"),
                     ebe_ = freiins.field_index("ebe"), verz_ = freiins.field_index("verz"),
                     dbe_ = freiins.field_index("dbe"), typa = freiins.field_index("typa"),
                     typk = freiins.field_index("typk");
        for (uint32_t recno : zeilen) {
            const xbase::Record zeile = freiins.record(recno);
            // Whole hours from the milliseconds of the day: 07:30 is 27000000, divided by 3600000
            // gives 7, the morning slot.
            const int slot = tagesslot(zeile.datetime(auf_dat).millis / 3600000);
            const double edos = zeile.number(edos_), ebe = zeile.number(ebe_), verz = zeile.number(verz_);
            // `edos` counts only where `ebe` is 0, otherwise the product below stands for the
            // injection: `ebe` 1.5, `dbe` 4 and `edos` 6 add 6, not 12.
            if (ebe == 0 && edos > 0) kurz[slot] += edos;
            kurz[slot] += ebe * zeile.number(dbe_);
            lang[slot] += verz;
            // Once a slot has a type, later rows do not replace it, so the order of the rows
            // decides between different types.
            if (!insulin::typGesetzt(kurztyp[slot]) && edos > 0) kurztyp[slot] = zeile.text(typa);
            if (!insulin::typGesetzt(langtyp[slot]) && verz > 0) langtyp[slot] = zeile.text(typk);
        }
    }
    Werte werte;
    werte.reserve(17);
    for (int slot = 0; slot < 4; ++slot) {
        dazu(werte, s.kurz(slot), kurz[slot]);
        dazu(werte, s.lang(slot), lang[slot]);
        dazu(werte, s.kurztyp(slot), std::move(kurztyp[slot]));
        dazu(werte, s.langtyp(slot), std::move(langtyp[slot]));
    }
    // Counts the rows, not the filled slots: three injections in the morning give "3".
    dazu(werte, s.anz_inj(), std::to_string(zeilen.size()));
    return werte;
}

Werte umwandlunginsulintherapie::freiins(const xbase::Record& besuch, const server::Freischema& schema,
                                         char seite) const {
    return freiesSchema(schema, besuch.integer("pat_nr"), besuch.date("auf_dat"), seitenspalten(seite));
}

Werte umwandlunginsulintherapie::minimal(const xbase::Record& zeile, char seite) const {
    const Seitenspalten& s = seitenspalten(seite);
    // The positions 0 to 9 used below follow the order of these names.
    const server::Spalten& q = spalten(zeile.table(), seite, listeMinimal, [&] {
        const std::string p = seite == 'b' ? "b_" : "e_";
        return std::vector<std::string>{p + "ges_be",  p + "ges_kal", p + "ges_alt", p + "ges_verz", p + "typ_alt",
                                        p + "typ_verz", p + "praep",  "ins_abw",     "dosausl",      "b_pumpe"};
    });
    // This table has only totals for the day, so they go into the first slot; the other three
    // slots are not part of the result.
    Werte werte = {{s.ges_be(), zeile.get(q[0])},     {s.ges_kal(), zeile.get(q[1])}, {s.kurz(0), zeile.get(q[2])},
                   {s.lang(0), zeile.get(q[3])},      {s.kurztyp(0), zeile.get(q[4])}, {s.langtyp(0), zeile.get(q[5])},
                   {s.praep(), zeile.get(q[6])},      {s.pen(), "n"},                 {s.ins_abw(), zeile.get(q[7])}};
    // The recommended side returns neither the pump mark nor `dosausl`.
    if (seite == 'b') {
        dazu(werte, s.dosausl(), zeile.get(q[8]));
        dazu(werte, s.pumpe(), zeile.logical(q[9]) ? "j" : "n");
    }
    return werte;
}
