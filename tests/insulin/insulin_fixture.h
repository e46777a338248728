// Small data directories for the insulin therapy steps: the visit table and
// the five therapy-kind tables with the fields and visit tags the steps
// read, the release tables insmisch, insultyp and checkthe, on the driver
// fixture's data directory daten\KLINIK\.
#pragma once

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/tabellen.h"
#include "support/treiber.h"
#include "xbase/date.h"
#include "xbase/field.h"
#include "xbase/value.h"

namespace insulintest {

namespace fs = std::filesystem;
using fixture::Satz;
using fixture::Zeile;

// A table with these fields, records and tags (name, key expression);
// a record whose field "_geloescht" is true is marked as deleted.
void tabelle(const fs::path& dbf, const std::vector<xbase::FieldDef>& felder, const std::vector<Zeile>& zeilen,
             const std::vector<std::pair<std::string, std::string>>& tags = {});

// Field lists of the tables, as the release has them.
std::vector<xbase::FieldDef> verlaufFelder();
std::vector<xbase::FieldDef> mischinsFelder();
std::vector<xbase::FieldDef> ictFelder();
std::vector<xbase::FieldDef> pumpeFelder();
std::vector<xbase::FieldDef> freiinsFelder();
std::vector<xbase::FieldDef> minimalinsFelder();

// A visit of patient `pat_nr` on `datum` with these further values.
Zeile besuch(int pat_nr, xbase::Date datum, Zeile werte = {});
// A free-schema injection of the visit on `datum` at hh:mm of that day.
Zeile injektion(int pat_nr, xbase::Date datum, const char* seite, int stunde, int minute, Zeile werte = {});

// The records the independent engine (python3-dbf) reads, as field -> value
// (see fixture::pythonLiest), deleted records left out.
std::vector<Satz> pythonSaetze(const fs::path& dbf);

// The fields of `erwartet` that `satz` holds otherwise, as "name: is instead of expected" lines.
std::string abweichungen(const Satz& satz, const Satz& erwartet);

class Insulinfall : public fixture::Treiberfall {
protected:
    Insulinfall();

    // The tables of the data directory (all of them, empty unless given).
    void verlauf(const std::vector<Zeile>& zeilen);
    void mischins(const std::vector<Zeile>& zeilen);
    void ict(const std::vector<Zeile>& zeilen);
    void pumpe(const std::vector<Zeile>& zeilen);
    void freiins(const std::vector<Zeile>& zeilen);
    void minimalins(const std::vector<Zeile>& zeilen);
    // insmisch rows: key, name, share of short-acting insulin, categories.
    void insmisch(const std::vector<Zeile>& zeilen);
    void insultyp(const std::vector<Zeile>& zeilen);
    // checkthe rows: table, field, type letter, side word, standard.
    void checkthe(const std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>>& zeilen);

    // The visits after the steps, in physical order.
    std::vector<Satz> besuche() { return fixture::lese(daten("verlauf.dbf")); }
};

}  // namespace insulintest
