/*
 * Maps the two sides of a visit, b and e, to field names and slots, and writes sets of values into
 * a visit record. The constant name tables feed both lookup classes: Seitenspalten finds a field
 * by its place in a fixed name order, Summenfelder keeps the positions whose sum tells whether a
 * side is still empty. Values are collected first, by name or by position, and both write paths
 * pass them through the pen flag rule before the single set on the record.
 */
#include "klassen/updatedb/insulin/insulinfelder.h"

#include <cmath>
#include <optional>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/penflags.h"

namespace insulin {

namespace {

// Cells of three characters padded with blanks: slot 3 starts at 9 and reads "mi " before
// trimming. Only the last cell may be shorter.
constexpr std::string_view mahlzeitcodes = "fr zm1zm2mi zm3ab sp";
constexpr std::string_view stundenmarken = "07091012151820";
constexpr std::string_view mischslots = "morgensmittagsabends spaet  ";

const Seitenfelder seiteB = {
    'b', "art_bis", "anz_injb",
    {"k_a_s2", "k_a_s3", "k_a_s4", "k_a_s5"}, {"k_a_l2", "k_a_l3", "k_a_l4", "k_a_l5"},
    {"altk_morg", "altk_mitt", "altk_abend", "altk_spat"}, {"typk_morg", "typk_mitt", "typk_abend", "typk_spat"},
    "b_be", "b_ges_be", "b_ges_kal", "k_a_kfa", "praep", "bish_pen", "smrtpn_b", "wi_d_b", "wi_a_b", "bis"};

const Seitenfelder seiteE = {
    'e', "art_emp", "anz_inje",
    {"emth_s_mo", "emth_s_mi", "emth_s_ab", "emth_s_sp"}, {"emth_l_mo", "emth_l_mi", "emth_l_ab", "emth_l_sp"},
    {"alte_morg", "alte_mitt", "alte_abend", "alte_spat"}, {"type_morg", "type_mitt", "type_abend", "type_spat"},
    "e_be", "e_ges_be", "e_ges_kal", "emth_fakto", "e_praep", "emth_pen", "smrtpn_e", "wi_d_e", "wi_a_e", "empf"};

// A start beyond the end of the text makes substr throw out_of_range; a cell cut short by the end
// is returned as far as it goes.
std::string zelle(std::string_view text, int breite, int nummer) {
    return alltrim(text.substr(static_cast<size_t>(breite * nummer), static_cast<size_t>(breite)));
}

}  // namespace

void setze(Felder& felder, std::string_view name, xbase::Value wert) {
    for (auto& [feld, alt] : felder)
        if (feld == name) {
            alt = std::move(wert);
            return;
        }
    felder.emplace_back(std::string(name), std::move(wert));
}

void schreibe(xbase::Record& satz, Felder felder) {
    // A pen text written here after the one-time carry-over of the pen
    // flags brings its flag along.
    klinisch::penflagsDerGeschriebenenTexte(satz, felder);
    satz.set(felder);
}

// A pen field the table lacks is skipped, so no position is marked for it.
Schreiber::Schreiber(const xbase::Table& tabelle) : istPenfeld_(tabelle.fields().size(), 0) {
    for (const char* name : {"bish_pen", "emth_pen", "pen_b", "pen_e"})
        if (const auto p = tabelle.find_field(name)) istPenfeld_[*p] = 1;
}

void Schreiber::schreibe(xbase::Record& satz, Werte werte) const {
    const xbase::Table& tabelle = satz.table();
    // The pen texts and flags written go to the pen flag rule by name.
    xbase::NamedValues pen;
    for (const auto& [i, wert] : werte)
        if (i < istPenfeld_.size() && istPenfeld_[i]) pen.emplace_back(tabelle.fields()[i].name, wert);
    if (!pen.empty()) {
        // Entries from this index on are those the rule appended. Only they go back to werte,
        // since the earlier ones are copies of values it already holds: with one pen text and one
        // appended flag the loop runs for k = 1 alone.
        const size_t geschrieben = pen.size();
        klinisch::penflagsDerGeschriebenenTexte(satz, pen);
        for (size_t k = geschrieben; k < pen.size(); ++k)
            werte.emplace_back(tabelle.field_index(pen[k].first), std::move(pen[k].second));
    }
    satz.set(werte);
}

Felder alsFelder(const xbase::Table& tabelle, const Werte& werte) {
    Felder felder;
    felder.reserve(werte.size());
    for (const auto& [feld, wert] : werte) felder.emplace_back(tabelle.fields()[feld].name, wert);
    return felder;
}

// Any character other than 'b' selects side e.
const Seitenfelder& seitenfelder(char seite) { return seite == 'b' ? seiteB : seiteE; }

namespace {

// The order must match the fixed positions in Seitenspalten: kurz starts at 2, lang at 6, the
// carbohydrate fields at 18, ges_be at 25, the shared ins_abw at 33. A name inserted here shifts
// the accessors after it to wrong fields.
std::vector<std::string> seitennamen(const Seitenfelder& s) {
    std::vector<std::string> namen = {s.art, s.anz_inj};
    for (const auto* gruppe : {&s.kurz, &s.lang, &s.kurztyp, &s.langtyp})
        for (const char* name : *gruppe) namen.emplace_back(name);
    for (int slot = 0; slot < anzahlMahlzeiten; ++slot) namen.push_back(s.be + stundenmarke(slot));
    for (const char* name : {s.ges_be, s.ges_kal, s.kfa, s.praep, s.pen, s.smrtpn, s.wi_dosis, s.wi_typ, "ins_abw",
                             "pumpe", "dosausl"})
        namen.emplace_back(name);
    return namen;
}

}  // namespace

// namen_ is declared before f_, so it is set when seitennamen reads it. The table is held by
// pointer and must outlive this object.
Seitenspalten::Seitenspalten(const xbase::Table& verlauf, char seite)
    : namen_(&seitenfelder(seite)), verlauf_(&verlauf), f_(verlauf, seitennamen(*namen_)) {}

Summenfelder::Summenfelder(const xbase::Table& verlauf, const Seitenfelder& seite) : lesen_(verlauf) {
    for (int slot = 0; slot < 4; ++slot) {
        felder_.push_back(verlauf.field_index(seite.kurz[slot]));
        felder_.push_back(verlauf.field_index(seite.lang[slot]));
    }
    for (int slot = 0; slot < anzahlMahlzeiten; ++slot)
        felder_.push_back(verlauf.field_index(seite.be + stundenmarke(slot)));
    felder_.push_back(verlauf.field_index(seite.ges_kal));
}

bool Summenfelder::leer(std::string_view besuch) const {
    double summe = 0;
    for (size_t feld : felder_) summe += lesen_.number(besuch, feld);
    return summe == 0;
}

std::string mahlzeit(int slot) { return zelle(mahlzeitcodes, 3, slot); }
std::string stundenmarke(int slot) { return zelle(stundenmarken, 2, slot); }
std::string mischslot(int slot) { return zelle(mischslots, 7, slot); }

// std::round takes halves away from zero: 12.25 with one decimal becomes 122.5, then 123, then
// 12.3. Outside 0 to 20 decimals the factor comes from std::pow.
double gerundet(double wert, int dezimalen) {
    static constexpr double faktoren[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                          1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
    const double faktor = dezimalen >= 0 && dezimalen <= 20 ? faktoren[dezimalen] : std::pow(10.0, dezimalen);
    return std::round(wert * faktor) / faktor;
}

double gespeichert(const xbase::Table& tabelle, xbase::FieldRef feld, double wert) {
    const size_t i = feld.by_name() ? tabelle.field_index(feld.name()) : static_cast<size_t>(feld.index());
    return gerundet(wert, tabelle.fields()[i].decimals);
}

bool typGesetzt(std::string_view typ) {
    // Trimmed first, so a "---" padded with blanks also counts as no type.
    const std::string t = alltrim(typ);
    return !t.empty() && t != keinTyp;
}

}  // namespace insulin
