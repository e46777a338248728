/*
 * Sets up the tables that the tests of the conversion steps start from and turns results into
 * plain strings. Rows go in as Def values and come back as one line each, so a test can compare a
 * whole table with a list of texts.
 */
#include "klinisch/umgebung.h"

#include "xbase/table.h"

namespace klinisch {

using namespace xbase;

const std::vector<FieldDef>& einheitdefFelder() {
    static const std::vector<FieldDef> felder = {date_field("DATUM"),       char_field("PARAM", 10),
                                                 char_field("EINHEIT", 15), char_field("STELLEN", 8),
                                                 numeric_field("UG", 8, 2), numeric_field("OG", 8, 2),
                                                 char_field("SIGNATUR", 10)};
    return felder;
}

void einheitdef(const fs::path& dbf, const std::vector<Def>& zeilen) {
    // UG and OG are not part of Def, so these rows leave both limits unset.
    std::vector<Zeile> z;
    for (const Def& d : zeilen)
        z.push_back({{"DATUM", d.datum}, {"PARAM", d.param}, {"EINHEIT", d.einheit}, {"STELLEN", d.stellen},
                     {"SIGNATUR", d.signatur}});
    fixture::tabelle(dbf, einheitdefFelder(), z);
}

std::vector<std::string> definitionen(const fs::path& dbf) {
    std::vector<std::string> zeilen;
    // The key "*" is present only in a deleted row, so its presence alone decides the prefix.
    for (const Satz& s : fixture::lese(dbf))
        zeilen.push_back((s.contains("*") ? "*" : "") + s.at("datum") + " " + s.at("param") + " " +
                         s.at("einheit") + " " + s.at("stellen") + " " + s.at("signatur"));
    return zeilen;
}

// The base class is constructed first, so its paths are ready when the settings table with the
// signature KLINIK and the empty journal are written.
Fall::Fall() {
    fixture::tabelle(daten("system/diction.dbf"), {char_field("SIGNATUR", 10)}, {{{"SIGNATUR", "KLINIK"}}});
    fixture::tabelle(daten("system/update_schritte.dbf"), {char_field("BEZ", 25)});
}

std::vector<std::string> Fall::nachrichten() const {
    std::vector<std::string> liste;
    for (const fixture::Nachricht& n : fixture::nachrichtenAus(root() / "treiber_nachrichten.txt"))
        liste.push_back(n.label + "\t" + n.body);
    return liste;
}

}  // namespace klinisch
