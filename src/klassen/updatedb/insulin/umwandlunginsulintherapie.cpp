#include "klassen/updatedb/insulin/umwandlunginsulintherapie.h"

#include <array>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

using insulin::Felder;
using insulin::Seitenfelder;
using insulin::dazu;

namespace insulin {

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
    throw std::invalid_argument("no meal slot " + std::string(code));
}

}  // namespace insulin

using insulin::Slotwert;
using insulin::slotfeld;

namespace {

// The visit's carbohydrate field of a side at a meal slot's hour ("b_be07").
const std::string& befeld(const Seitenfelder& s, int slot) {
    static const auto namen = [] {
        std::array<std::array<std::string, insulin::anzahlMahlzeiten>, 2> n;
        for (int e = 0; e < 2; ++e)
            for (int m = 0; m < insulin::anzahlMahlzeiten; ++m)
                n[e][m] = insulin::seitenfelder(e ? 'e' : 'b').be + insulin::stundenmarke(m);
        return n;
    }();
    return namen[s.buchstabe == 'e'][slot];
}

// The premix row's fields of a side at one of its four slots: the units
// ("bimorgens", "eiabends") or the premix key ("bmmorgens", "emspaet").
const std::string& mischfeld(bool schluessel, int slot, bool seiteB) {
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
    return 3;
}

}  // namespace

umwandlunginsulintherapie::umwandlunginsulintherapie(xbase::Table& insmisch) {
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

const umwandlunginsulintherapie::Mischung* umwandlunginsulintherapie::mischung(double key) const {
    const auto it = insmisch_.find(key);
    return it == insmisch_.end() ? nullptr : &it->second;
}

double umwandlunginsulintherapie::holemischinsanteil(double einheiten, double key, bool kurz) const {
    const Mischung* m = mischung(key);
    if (!m) return 0;
    return einheiten * (kurz ? m->altanteil : 100 - m->altanteil) / 100;
}

std::string umwandlunginsulintherapie::holeSpeicherwertArtInsulinkategorie(double einheiten, double key,
                                                                           std::string_view feld) const {
    const Mischung* m = mischung(key);
    if (einheiten <= 0 || !m) return insulin::keinTyp;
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
        const double key = zeile.number(mischfeld(true, slot, seiteB));
        if (key > 1) {
            const Mischung* m = mischung(key);
            return m ? alltrim(m->name) : std::string();
        }
    }
    return {};
}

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

Felder umwandlunginsulintherapie::mischanteile(const xbase::Record& besuch, const xbase::Record& zeile,
                                              char seite) const {
    const Seitenfelder& s = insulin::seitenfelder(seite);
    const xbase::Table& verlauf = besuch.table();
    Felder felder;
    felder.reserve(16);
    for (int slot = 0; slot < 4; ++slot) {
        const double einheiten = zeile.number(mischfeld(false, slot, seite == 'b'));
        const double key = zeile.number(mischfeld(true, slot, seite == 'b'));
        // The types follow the units as the visit stores them.
        const double kurz = insulin::gespeichert(verlauf, s.kurz[slot], holemischinsanteil(einheiten, key, true));
        const double lang = insulin::gespeichert(verlauf, s.lang[slot], holemischinsanteil(einheiten, key, false));
        dazu(felder, s.kurz[slot], kurz);
        dazu(felder, s.lang[slot], lang);
        dazu(felder, s.kurztyp[slot], holeSpeicherwertArtInsulinkategorieKurzwirkam(kurz, key));
        dazu(felder, s.langtyp[slot], holeSpeicherwertArtInsulinkategorieLangwirksam(lang, key));
    }
    return felder;
}

const std::vector<size_t>& umwandlunginsulintherapie::gruppenfelder(const xbase::Table& verlauf,
                                                                   const xbase::Table& mischins, char seite) const {
    for (const Gruppenfelder& g : gruppenfelder_)
        if (g.seite == seite && g.verlauf == verlauf.path().native() && g.mischins == mischins.path().native())
            return g.felder;
    const std::string gruppe = seite == 'b' ? "B_" : "E_";
    std::vector<size_t> auswahl;
    const auto& felder = mischins.fields();
    for (size_t i = 0; i < felder.size(); ++i)
        if (xbase::upper_1252(felder[i].name).starts_with(gruppe) && verlauf.has_field(felder[i].name))
            auswahl.push_back(i);
    gruppenfelder_.push_back({verlauf.path().native(), mischins.path().native(), seite, std::move(auswahl)});
    return gruppenfelder_.back().felder;
}

Felder umwandlunginsulintherapie::mischins(const xbase::Record& besuch, const xbase::Record& zeile, char seite) const {
    const Seitenfelder& s = insulin::seitenfelder(seite);
    Felder felder;
    felder.reserve(48);
    // The premix row's own carbohydrate and calorie fields, by name.
    const auto& namen = zeile.table().fields();
    for (size_t feld : gruppenfelder(besuch.table(), zeile.table(), seite)) dazu(felder, namen[feld].name, zeile.get(feld));
    dazu(felder, "ins_abw", zeile.get("ins_abw"));
    dazu(felder, s.kfa, zeile.get(seite == 'b' ? "bkorrfakt" : "ekorrfakt"));
    dazu(felder, s.pen, zeile.get(s.pen));
    dazu(felder, s.smrtpn, zeile.get(s.smrtpn));
    insulin::anhaengen(felder, mischanteile(besuch, zeile, seite));
    dazu(felder, s.praep, getpraep(zeile, seite == 'b'));
    return felder;
}

Felder umwandlunginsulintherapie::ict(const xbase::Record& zeile, char seite) const {
    return pumpeict(zeile, seite, true);
}

Felder umwandlunginsulintherapie::pumpe(const xbase::Record& zeile, char seite) const {
    return pumpeict(zeile, seite, false);
}

const server::Spalten& umwandlunginsulintherapie::slotspalten(const xbase::Table& tabelle, char seite) const {
    for (const auto& s : slotspalten_)
        if (s->seite == seite && s->tabelle == tabelle.path().native()) return s->felder;
    std::vector<std::string> namen;
    for (int wert = 0; wert <= static_cast<int>(Slotwert::typa); ++wert)
        for (int slot = 0; slot < insulin::anzahlMahlzeiten; ++slot)
            namen.push_back(slotfeld(static_cast<Slotwert>(wert), slot, seite));
    slotspalten_.push_back(std::make_unique<Slotspalten>(
        Slotspalten{tabelle.path().native(), seite, server::Spalten(tabelle, std::move(namen))}));
    return slotspalten_.back()->felder;
}

Felder umwandlunginsulintherapie::pumpeict(const xbase::Record& zeile, char seite, bool intensiv) const {
    const Seitenfelder& s = insulin::seitenfelder(seite);
    Felder felder;
    felder.reserve(40);
    double kohlenhydrate = 0, faktoren = 0;
    int gezaehlt = 0;
    std::array<double, insulin::anzahlMahlzeiten> einheiten{};
    const server::Spalten& f = slotspalten(zeile.table(), seite);
    auto slotwert = [&](Slotwert wert, int slot) { return f[insulin::slotindex(wert, slot)]; };
    for (int slot = 0; slot < insulin::anzahlMahlzeiten; ++slot) {
        const double dbe = zeile.number(slotwert(Slotwert::dbe, slot));
        einheiten[slot] = zeile.number(slotwert(Slotwert::ebe, slot)) * dbe;   // as add_2 counts them
        dazu(felder, befeld(s, slot), dbe);
        kohlenhydrate += dbe;
        if (const double kfa = zeile.number(slotwert(Slotwert::kfa, slot)); kfa > 0) {
            faktoren += kfa;
            ++gezaehlt;
        }
    }
    dazu(felder, s.ges_kal, zeile.get(seite == 'b' ? "gkal_b" : "gkal_e"));
    dazu(felder, s.praep, zeile.get(seite == 'b' ? "praep_b" : "praep_e"));
    dazu(felder, s.ges_be, kohlenhydrate);
    dazu(felder, s.kfa, gezaehlt ? std::floor(faktoren / gezaehlt) : 0.0);

    auto verz = [&](int slot) { return zeile.number(slotwert(Slotwert::verz, slot)); };
    // Meal slots: fr 0, zm1 1, zm2 2, mi 3, zm3 4, ab 5, sp 6.
    const std::array<double, 4> lang = intensiv ? std::array<double, 4>{verz(0) + verz(1) + verz(2), verz(3) + verz(4),
                                                                        verz(5), verz(6)}
                                                : std::array<double, 4>{0, 0, 0, 0};
    // Sums begun at 0, as add_2 sums.
    const auto& e = einheiten;
    const std::array<double, 4> kurz = {0.0 + e[0] + e[1] + e[2], 0.0 + e[3] + e[4],
                                        intensiv ? 0.0 + e[5] : 0.0 + e[5] + e[6],
                                        intensiv ? 0.0 + e[6] : zeile.number(seite == 'b' ? "basal_b" : "basal_e")};
    static const int typslots[] = {0, 3, 5, 6};   // fr, mi, ab, sp
    for (int slot = 0; slot < 4; ++slot) {
        dazu(felder, s.lang[slot], lang[slot]);
        dazu(felder, s.kurz[slot], kurz[slot]);
        dazu(felder, s.langtyp[slot], intensiv ? zeile.get(slotwert(Slotwert::typk, typslots[slot]))
                                                : xbase::Value("NPH"));
        dazu(felder, s.kurztyp[slot], intensiv ? zeile.get(slotwert(Slotwert::typa, typslots[slot]))
                                                : zeile.get(seite == 'b' ? "typa_bis" : "typa_em"));
    }
    if (!intensiv) {
        // The basal rate stands in the late slot (set above).
        if (seite == 'b') dazu(felder, "pumpe", "j");
        else dazu(felder, s.pen, "n");
        dazu(felder, "dosausl", zeile.get("dosausl"));
    } else {
        // Only the previous therapy says whether the patient uses a pump; an
        // intensified recommendation leaves that as it is.
        if (seite == 'b') dazu(felder, "pumpe", "n");
        dazu(felder, s.pen, zeile.get(s.pen));
    }
    dazu(felder, "ins_abw", zeile.get("ins_abw"));
    return felder;
}

Felder umwandlunginsulintherapie::freiesSchema(const server::Freischema& schema, int64_t pat_nr, xbase::Date datum,
                                              char seite) {
    const Seitenfelder& s = insulin::seitenfelder(seite);
    std::array<double, 4> kurz{}, lang{};
    std::array<std::string, 4> kurztyp, langtyp;
    kurztyp.fill(insulin::keinTyp);
    langtyp.fill(insulin::keinTyp);
    const auto& zeilen = schema.zeilen(pat_nr, datum, seite);
    xbase::Table& freiins = schema.tabelle();
    if (!zeilen.empty()) {
        const size_t auf_dat = freiins.field_index("auf_dat"), edos_ = freiins.field_index("edos"),
                     ebe_ = freiins.field_index("ebe"), verz_ = freiins.field_index("verz"),
                     dbe_ = freiins.field_index("dbe"), typa = freiins.field_index("typa"),
                     typk = freiins.field_index("typk");
        for (uint32_t recno : zeilen) {
            const xbase::Record zeile = freiins.record(recno);
            const int slot = tagesslot(zeile.datetime(auf_dat).millis / 3600000);
            const double edos = zeile.number(edos_), ebe = zeile.number(ebe_), verz = zeile.number(verz_);
            if (ebe == 0 && edos > 0) kurz[slot] += edos;
            kurz[slot] += ebe * zeile.number(dbe_);
            lang[slot] += verz;
            if (!insulin::typGesetzt(kurztyp[slot]) && edos > 0) kurztyp[slot] = zeile.text(typa);
            if (!insulin::typGesetzt(langtyp[slot]) && verz > 0) langtyp[slot] = zeile.text(typk);
        }
    }
    Felder felder;
    felder.reserve(17);
    for (int slot = 0; slot < 4; ++slot) {
        dazu(felder, s.kurz[slot], kurz[slot]);
        dazu(felder, s.lang[slot], lang[slot]);
        dazu(felder, s.kurztyp[slot], kurztyp[slot]);
        dazu(felder, s.langtyp[slot], langtyp[slot]);
    }
    dazu(felder, s.anz_inj, std::to_string(zeilen.size()));
    return felder;
}

Felder umwandlunginsulintherapie::freiins(const xbase::Record& besuch, const server::Freischema& schema,
                                          char seite) const {
    return freiesSchema(schema, besuch.integer("pat_nr"), besuch.date("auf_dat"), seite);
}

Felder umwandlunginsulintherapie::minimal(const xbase::Record& zeile, char seite) const {
    const Seitenfelder& s = insulin::seitenfelder(seite);
    const std::string p = seite == 'b' ? "b_" : "e_";
    Felder felder = {{s.ges_be, zeile.get(p + "ges_be")},   {s.ges_kal, zeile.get(p + "ges_kal")},
                     {s.kurz[0], zeile.get(p + "ges_alt")}, {s.lang[0], zeile.get(p + "ges_verz")},
                     {s.kurztyp[0], zeile.get(p + "typ_alt")}, {s.langtyp[0], zeile.get(p + "typ_verz")},
                     {s.praep, zeile.get(p + "praep")},     {s.pen, "n"},
                     {"ins_abw", zeile.get("ins_abw")}};
    if (seite == 'b') {
        dazu(felder, "dosausl", zeile.get("dosausl"));
        dazu(felder, "pumpe", zeile.logical("b_pumpe") ? "j" : "n");
    }
    return felder;
}
