/*
 * Writes the small DBF tables the insulin tests run on, and compares the records read back with
 * expected values. The field lists are put together from shared parts: the visit key, the person
 * and the fields repeated per meal and side. Each table method passes its path, field list, rows
 * and index tags to tabelle, which writes the records first and sets the tags afterwards. The
 * constructor of Insulinfall creates the tables empty, so a test fills just the ones it needs, and
 * has to do so before it starts a driver step. The tables on disk are the state that tests and
 * driver share.
 */
#include "insulin/insulin_fixture.h"

#include <fmt/format.h>

#include "xbase/table.h"

namespace insulintest {

using namespace xbase;

namespace {

// The middle part of a field name, between the prefix and the side letter: "ebe_" + "zm1" + "b"
// gives ebe_zm1b. DBF field names hold at most 10 characters, and with a five-character prefix the
// longest name here has 9.
const char* const mahlzeiten[] = {"fr", "zm1", "zm2", "mi", "zm3", "ab", "sp"};

// Each prefix yields 14 fields, seven meals for two sides, with b and e next to each other. The
// number of decimals has no effect on character fields.
std::vector<FieldDef> jeMahlzeit(std::initializer_list<const char*> praefixe, uint16_t breite, uint8_t stellen,
                                 char typ = ftype::Numeric) {
    std::vector<FieldDef> felder;
    for (const char* praefix : praefixe)
        for (const char* slot : mahlzeiten)
            for (const char* seite : {"b", "e"}) {
                const std::string name = std::string(praefix) + slot + seite;
                felder.push_back(typ == ftype::Numeric ? numeric_field(name, breite, stellen) : char_field(name, breite));
            }
    return felder;
}

// The left list is taken by value, so the shared constants below stay unchanged when a field list
// starts with them. The order of the operands becomes the order of the fields. Names are not
// checked, so a field given in both lists would occur twice.
std::vector<FieldDef> operator+(std::vector<FieldDef> a, const std::vector<FieldDef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// For side "b" this gives b_be07 to b_be20 and then the totals b_ges_be and b_ges_kal, nine fields
// in all.
std::vector<FieldDef> kohlenhydrate(const std::string& seite) {
    std::vector<FieldDef> felder;
    for (const char* stunde : {"07", "09", "10", "12", "15", "18", "20"})
        felder.push_back(numeric_field(seite + "_be" + stunde, 4, 1));
    // The vector type has to be written out, because a bare braced list cannot be an operand of +.
    return felder + std::vector<FieldDef>{numeric_field(seite + "_ges_be", 5, 1), numeric_field(seite + "_ges_kal", 5)};
}

// The width 6 of pat_nr matches str(pat_nr,6) in the index expressions; change both together.
// These constants are set up at program start, so the field functions must not be called from
// namespace-scope initialisers of another source file, which may run earlier.
const std::vector<FieldDef> besuchsschluessel = {numeric_field("pat_nr", 6), date_field("auf_dat")};
const std::vector<FieldDef> person = {char_field("vorname", 25), char_field("name", 30), char_field("signatur", 10)};
// str pads the number with blanks on the left and dtos writes the date as YYYYMMDD. Patient 1 on
// 30 November 2022 gets five blanks, "1" and "20221130", so keys sort by patient and then by date.
const std::pair<std::string, std::string> besuchstag = {"auf_dat", "str(pat_nr,6)+dtos(auf_dat)"};

}  // namespace

void tabelle(const fs::path& dbf, const std::vector<FieldDef>& felder, const std::vector<Zeile>& zeilen,
             const std::vector<std::pair<std::string, std::string>>& tags) {
    fixture::tabelle(dbf, felder, zeilen);
    // Without tags the table is left as written and no index is set up; insmisch, insultyp and the
    // registry rely on this.
    if (tags.empty()) return;
    std::vector<TagDef> defs;
    for (const auto& [name, ausdruck] : tags) defs.push_back({.name = name, .expression = ausdruck});
    Table::open(dbf, {.without_missing_index = true}).set_tags(defs);
}

// The counts anz_injb and anz_inje are character fields because they hold "P" for a pump as well
// as numbers. The code fields art_bis and art_emp take one character each.
std::vector<FieldDef> verlaufFelder() {
    std::vector<FieldDef> felder = besuchsschluessel + person +
                                   std::vector<FieldDef>{char_field("art", 1), char_field("art_bis", 1),
                                                         char_field("art_emp", 1), char_field("anz_injb", 2),
                                                         char_field("anz_inje", 2), numeric_field("hba1c", 4, 1)};
    // Width 5 includes the decimal point and one decimal, so the largest dose that fits is 999.9.
    for (const char* name : {"k_a_s2", "k_a_l2", "k_a_s3", "k_a_l3", "k_a_s4", "k_a_l4", "k_a_s5", "k_a_l5",
                             "emth_s_mo", "emth_l_mo", "emth_s_mi", "emth_l_mi", "emth_s_ab", "emth_l_ab",
                             "emth_s_sp", "emth_l_sp", "wi_d_b", "wi_d_e"})
        felder.push_back(numeric_field(name, 5, 1));
    // Insulin types are three characters wide, the same as kurzart and langart in insmisch and key
    // in insultyp. "K30" and the placeholder "---" fill the field completely.
    for (const char* name : {"altk_morg", "altk_mitt", "altk_abend", "altk_spat", "typk_morg", "typk_mitt",
                             "typk_abend", "typk_spat", "alte_morg", "alte_mitt", "alte_abend", "alte_spat",
                             "type_morg", "type_mitt", "type_abend", "type_spat", "wi_a_b", "wi_a_e"})
        felder.push_back(char_field(name, 3));
    return felder + kohlenhydrate("b") + kohlenhydrate("e") +
           std::vector<FieldDef>{numeric_field("k_a_kfa", 3), numeric_field("emth_fakto", 3), char_field("praep", 30),
                                 char_field("e_praep", 30), char_field("bish_pen", 1), char_field("emth_pen", 1),
                                 char_field("smrtpn_b", 1), char_field("smrtpn_e", 1), char_field("pumpe", 1),
                                 char_field("ins_abw", 1), char_field("dosausl", 1), logical_field("noinsulin"),
                                 logical_field("noinsuline")};
}

std::vector<FieldDef> mischinsFelder() {
    std::vector<FieldDef> felder = besuchsschluessel + person;
    for (const char* slot : {"morgens", "mittags", "abends", "spaet"})
        for (const char* p : {"bi", "bm", "ei", "em"})
            felder.push_back(p[1] == 'i' ? numeric_field(std::string(p) + slot, 5, 1)
                                         : numeric_field(std::string(p) + slot, 3));
    return felder + kohlenhydrate("b") + kohlenhydrate("e") +
           std::vector<FieldDef>{numeric_field("bkorrfakt", 3), numeric_field("ekorrfakt", 3),
                                 char_field("bish_pen", 1), char_field("emth_pen", 1), char_field("smrtpn_b", 1),
                                 char_field("smrtpn_e", 1), char_field("ins_abw", 1)};
}

// The six prefixes give 84 meal fields, 56 numeric and 28 character ones.
std::vector<FieldDef> ictFelder() {
    return besuchsschluessel + person + jeMahlzeit({"ebe_", "dbe_", "kfa_", "verz_"}, 5, 1) +
           jeMahlzeit({"typa_", "typk_"}, 3, 0, ftype::Character) +
           std::vector<FieldDef>{numeric_field("gkal_b", 5), numeric_field("gkal_e", 5), char_field("praep_b", 30),
                                 char_field("praep_e", 30), char_field("bish_pen", 1), char_field("emth_pen", 1),
                                 char_field("ins_abw", 1)};
}

// Unlike the intensified table there is no verz_ dose and no type per meal. One basal rate and one
// insulin type stand for a whole side.
std::vector<FieldDef> pumpeFelder() {
    return besuchsschluessel + person + jeMahlzeit({"ebe_", "dbe_", "kfa_"}, 5, 1) +
           std::vector<FieldDef>{numeric_field("basal_b", 5, 1), numeric_field("basal_e", 5, 1),
                                 char_field("typa_bis", 3), char_field("typa_em", 3), numeric_field("gkal_b", 5),
                                 numeric_field("gkal_e", 5), char_field("praep_b", 30), char_field("praep_e", 30),
                                 char_field("dosausl", 1), char_field("ins_abw", 1)};
}

// One row is one injection, not one visit. Here auf_dat holds date and time and the day stands
// apart in datum, so the shared visit key does not fit this table.
std::vector<FieldDef> freiinsFelder() {
    return {numeric_field("pat_nr", 6), date_field("datum"), datetime_field("auf_dat"), char_field("vorname", 25),
            char_field("name", 30), char_field("signatur", 10), char_field("bis_empf", 1),
            numeric_field("edos", 5, 1), numeric_field("ebe", 5, 1), numeric_field("dbe", 5, 1),
            numeric_field("verz", 5, 1), char_field("typa", 3), char_field("typk", 3)};
}

std::vector<FieldDef> minimalinsFelder() {
    return besuchsschluessel + person +
           std::vector<FieldDef>{numeric_field("b_ges_be", 5, 1), numeric_field("b_ges_kal", 5),
                                 numeric_field("b_ges_alt", 5, 1), numeric_field("b_ges_verz", 5, 1),
                                 char_field("b_typ_alt", 3), char_field("b_typ_verz", 3), char_field("b_praep", 30),
                                 logical_field("b_pumpe"), numeric_field("e_ges_be", 5, 1),
                                 numeric_field("e_ges_kal", 5), numeric_field("e_ges_alt", 5, 1),
                                 numeric_field("e_ges_verz", 5, 1), char_field("e_typ_alt", 3),
                                 char_field("e_typ_verz", 3), char_field("e_praep", 30), char_field("ins_abw", 1),
                                 char_field("dosausl", 1)};
}

// The further values are appended without a look for duplicates, so naming pat_nr, auf_dat or name
// again would put the field into the row twice.
Zeile besuch(int pat_nr, Date datum, Zeile werte) {
    Zeile z = {{"pat_nr", pat_nr}, {"auf_dat", datum}, {"name", fmt::format("Name{}", pat_nr)}};
    z.insert(z.end(), werte.begin(), werte.end());
    return z;
}

// datum and the day of auf_dat come from the same argument and always agree. A test that needs
// them to differ has to write its row by hand.
Zeile injektion(int pat_nr, Date datum, const char* seite, int stunde, int minute, Zeile werte) {
    Zeile z = {{"pat_nr", pat_nr}, {"datum", datum}, {"auf_dat", DateTime::from(datum, stunde, minute)},
               {"bis_empf", seite}};
    z.insert(z.end(), werte.begin(), werte.end());
    return z;
}

std::vector<Satz> pythonSaetze(const fs::path& dbf) { return fixture::pythonSaetze(dbf); }

// Only the fields named in `erwartet` are compared, and as text, so a number must be given as the
// reader writes it. An empty result means that all agree; a k_a_s2 of 0 where 6 was expected gives
// "k_a_s2: 0 instead of 6". A field the record lacks shows as "(no field)", so a misspelt name
// does not pass unnoticed.
std::string abweichungen(const Satz& satz, const Satz& erwartet) {
    std::string text;
    for (const auto& [name, wert] : erwartet) {
        const auto it = satz.find(name);
        const std::string ist = it == satz.end() ? "(no field)" : it->second;
        if (ist != wert) text += name + ": " + ist + " instead of " + wert + "\n";
    }
    return text;
}

// The constructor of a derived fixture runs after this one, so the rows it writes replace the
// empty tables.
Insulinfall::Insulinfall() {
    using Leer = void (Insulinfall::*)(const std::vector<Zeile>&);
    // One loop can serve these methods because they share a signature. checkthe takes tuples
    // instead of rows and needs its own call.
    for (Leer leer : {&Insulinfall::verlauf, &Insulinfall::mischins, &Insulinfall::ict, &Insulinfall::pumpe,
                       &Insulinfall::freiins, &Insulinfall::minimalins, &Insulinfall::insmisch,
                       &Insulinfall::insultyp})
        (this->*leer)({});
    checkthe({});
    // The registry starts without entries, so a step that notes there that it is done counts as
    // not yet done in each test.
    tabelle(daten("system/registry.dbf"), {char_field("item", 40), char_field("val", 254)}, {});
}

void Insulinfall::verlauf(const std::vector<Zeile>& zeilen) {
    tabelle(daten("verlauf.dbf"), verlaufFelder(), zeilen,
            {besuchstag, {"doppel", "str(pat_nr,6)+dtos(auf_dat)+art"}});
}
void Insulinfall::mischins(const std::vector<Zeile>& zeilen) { tabelle(daten("mischins.dbf"), mischinsFelder(), zeilen, {besuchstag}); }
void Insulinfall::ict(const std::vector<Zeile>& zeilen) { tabelle(daten("ict.dbf"), ictFelder(), zeilen, {besuchstag}); }
void Insulinfall::pumpe(const std::vector<Zeile>& zeilen) { tabelle(daten("pumpe.dbf"), pumpeFelder(), zeilen, {besuchstag}); }
void Insulinfall::minimalins(const std::vector<Zeile>& zeilen) {
    tabelle(daten("minimalins.dbf"), minimalinsFelder(), zeilen, {besuchstag});
}
// The tag auf_dat is built on datum here, since the field auf_dat also holds the time. Its key
// thus has the same form as in the visit tables. The second tag adds the side and ttoc(auf_dat,1),
// the date and time as 14 digits, which sets apart the injections of one day.
void Insulinfall::freiins(const std::vector<Zeile>& zeilen) {
    tabelle(daten("freiins.dbf"), freiinsFelder(), zeilen,
            {{"auf_dat", "str(pat_nr,6)+dtos(datum)"}, {"doppel", "str(pat_nr,6)+dtos(datum)+bis_empf+ttoc(auf_dat,1)"}});
}
void Insulinfall::insmisch(const std::vector<Zeile>& zeilen) {
    tabelle(daten("system/insmisch.dbf"),
            {numeric_field("key", 3), char_field("name", 30), numeric_field("altanteil", 3), char_field("kurzart", 3),
             char_field("langart", 3)},
            zeilen);
}
void Insulinfall::insultyp(const std::vector<Zeile>& zeilen) {
    tabelle(daten("system/insultyp.dbf"), {char_field("art", 15), char_field("key", 3), logical_field("analog")}, zeilen);
}
// The rows keep the order given, which the tests depend on where the first table with data
// decides. The field widths are tight: "minimalins" fills the ten characters of art and "empf" the
// four of ther.
void Insulinfall::checkthe(
    const std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>>& zeilen) {
    std::vector<Zeile> z;
    for (const auto& [art, feld, typ, ther, standard] : zeilen)
        z.push_back({{"art", art}, {"feld", feld}, {"typ", typ}, {"ther", ther}, {"standard", standard}});
    tabelle(daten("system/checkthe.dbf"),
            {char_field("art", 10), char_field("feld", 10), char_field("typ", 1), char_field("ther", 4),
             logical_field("standard")},
            z, {{"art", "art"}});
}

}  // namespace insulintest
