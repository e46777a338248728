/*
 * Defines the table structures shared by the doctor and relative tests, and the base fixture that
 * prepares the driver's directory and reads results back. A test hands one of the field lists to
 * fixture::tabelle with its records, lets a driver step change the files, and compares the strings
 * from zeilen with the expected rows. The constructor runs before those of the derived fixtures,
 * so they and the tests can replace any table it wrote. The lists are initialised at program start
 * and should be read from running tests, not from another file's global initialisers.
 */
#include "personen/personen.h"

namespace personentest {

using namespace xbase;

// KAPLZ1 is text but KAPLZ2 is numeric, so a second doctor's postal code cannot hold a leading
// zero: 07743 is stored as 7743. The ...SEIT fields have four places, enough for a year as well as
// for a negative code such as -2.
const std::vector<FieldDef> diabetikFelder = {
    numeric_field("PAT_NR", 6), char_field("NAME", 30),      char_field("VORNAME", 25),
    char_field("KATITEL1", 20), char_field("KARZT1", 30),    char_field("KASTRASSE1", 30),
    char_field("KAPLZ1", 5),    char_field("KAORT1", 30),    char_field("KATEL1", 20),
    char_field("KAFAX1", 20),   char_field("KATITEL2", 20),  char_field("KARZT2", 30),
    char_field("KASTRASSE2", 30), numeric_field("KAPLZ2", 5), char_field("KAORT2", 30),
    char_field("KATEL2", 20),   char_field("KAFAX2", 20),    char_field("BETRARZT", 30),
    numeric_field("BA_ID", 6),  numeric_field("VATERSEIT", 4), numeric_field("MUTTERSEIT", 4),
    numeric_field("KINDSEIT", 4)};
const std::vector<FieldDef> arztFelder = {
    numeric_field("A_ID", 6), char_field("A_ANREDE", 10), char_field("A_TITEL", 20), char_field("A_NNAME", 30),
    char_field("A_STRASSE", 30), char_field("A_PLZ", 10), char_field("A_ORT", 30), char_field("A_TEL", 20),
    char_field("A_FAX", 20), char_field("A_LAND", 3)};
// Bare pairs without a key of their own; a patient with two doctors has two records.
const std::vector<FieldDef> arztStammFelder = {numeric_field("PAT_NR", 6), numeric_field("A_ID", 6)};
const std::vector<FieldDef> betrArztFelder = {numeric_field("BA_ID", 6), char_field("BA_NAME", 30),
                                              char_field("SIGNATUR", 10)};
// Holds a single record of counters in the tests. A field left out of that record stays blank,
// which the expected rows distinguish from 0.
const std::vector<FieldDef> maxpatFelder = {numeric_field("MAXPAT", 8), numeric_field("MAXARZT", 8),
                                            numeric_field("MAXBA", 8), numeric_field("MAXVERW", 8)};
// One entry can name up to three patients through the PAT_NR fields. Yes/no answers are single
// characters here, while verw_stamm has logical fields for them.
const std::vector<FieldDef> verwandtFelder = {
    numeric_field("PAT_NR", 6),     numeric_field("PAT_NR_2", 6),  numeric_field("PAT_NR_3", 6),
    char_field("NAME", 30),         char_field("VORNAME", 25),     char_field("VER_NAME", 30),
    char_field("VER_VORNAM", 25),   date_field("VER_GEBURT"),      char_field("VER_GESCH", 1),
    char_field("VER_RELAT", 20),    char_field("VER_HYPERT", 1),   char_field("VER_LIPID", 1),
    numeric_field("VER_MENARC", 2), char_field("VER_KRANKH", 60),  char_field("VER_DMTYP1", 1),
    char_field("VER_DMTYP2", 1),    date_field("AUF_DAT"),         char_field("VER_MEDIKA", 40),
    numeric_field("VER_GROSE", 3),  numeric_field("VER_GEWICH", 5, 1), char_field("VER_ARTGG", 10),
    numeric_field("VER_RR_SYS", 3), numeric_field("VER_RR_DIA", 3), numeric_field("VER_RR_MAD", 3),
    char_field("VER_ICA", 10),      char_field("VER_INSA", 10),    char_field("VER_GAD", 10),
    char_field("VER_IA2", 10)};
const std::vector<FieldDef> verwStammFelder = {
    numeric_field("VERW_NR", 6), char_field("VER_NAME", 30),   char_field("VER_VORNAM", 25),
    char_field("GESCHL", 1),     date_field("GEB_DAT"),        char_field("GEBDATFUZ", 1),
    logical_field("HYPERTONIE"), logical_field("HYPERLIPID"),  numeric_field("MEN_ALTER", 2),
    char_field("CHRONKRANK", 60), char_field("DIAB_TYP", 2),   char_field("SIGNATUR", 10)};
// The relationship belongs to the link and not to the person, so one relative can be "Mutter" of
// one patient and "Tante" of another.
const std::vector<FieldDef> diabVerwFelder = {numeric_field("PAT_NR", 6), numeric_field("VERW_NR", 6),
                                              char_field("BEZIEHUNG", 20), logical_field("INTERN"),
                                              char_field("SIGNATUR", 10)};
const std::vector<FieldDef> verwVerlaufFelder = {
    numeric_field("VERW_NR", 6), date_field("AUF_DAT"),     char_field("MEDIKAMENT", 40), numeric_field("GROS", 3),
    numeric_field("GEW", 5, 1),  char_field("ARTGG", 10),   numeric_field("RRSYS", 3),    numeric_field("RRDIA", 3),
    numeric_field("MAD", 3),     char_field("AK_ICA", 10),  char_field("AK_INSULIN", 10), char_field("AK_GAD", 10),
    char_field("AK_IA2", 10),    char_field("SIGNATUR", 10)};
// ALTERWERT is text because it logs old values of all kinds: the tests put a year, an age, a code
// and "Neu angelegt" into it.
const std::vector<FieldDef> aenderngFelder = {numeric_field("PAT_NR", 6), char_field("DATEI", 20),
                                              char_field("FELDNAME", 10), char_field("ALTERWERT", 60),
                                              char_field("VERSION", 10), date_field("AENDDATE")};

Personenfall::Personenfall() {
    fixture::tabelle(daten("system/diction.dbf"), {char_field("SIGNATUR", 10), char_field("LAND", 3)},
                     {{{"SIGNATUR", "KLINIK"}, {"LAND", "D"}}});
    // With no records in the journal, no step counts as done yet.
    fixture::tabelle(daten("system/update_schritte.dbf"), {char_field("BEZ", 25)});
    fixture::tabelle(daten("system/maxpat.dbf"), maxpatFelder, {{{"MAXPAT", 100}}});
}

std::vector<std::string> Personenfall::zeilen(const std::string& rel, const std::vector<std::string>& felder) {
    std::vector<std::string> liste;
    // Deleted records are returned too, marked by the key "*", so tests can tell deletion from
    // absence.
    for (const fixture::Satz& s : fixture::lese(daten(rel))) {
        std::string zeile = s.contains("*") ? "*" : "";
        // Names are passed in lower case here, unlike the upper-case ones used for writing. The
        // bar goes before all fields but the first, so n fields give n - 1 bars even when they are
        // empty.
        for (size_t i = 0; i < felder.size(); ++i) zeile += (i ? "|" : "") + s.at(felder[i]);
        liste.push_back(zeile);
    }
    return liste;
}

}  // namespace personentest
