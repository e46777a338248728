// Internal to the user-defined forms (masken/*.cpp): the old definition
// tables, the id counters of maxpat, the form ids of em_tabdef and the
// checks of names read from the definitions.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/table.h"

namespace masken {

// The old definitions, from the first step on in system\ of the data directory.
inline constexpr std::string_view formpara = "system\\em_formpara";
inline constexpr std::string_view formfelder = "system\\em_formfelder";

// Trimmed and lower-cased (code page 1252): how form and field names compare.
std::string vergleichsname(std::string_view name);

// One id counter of the counter record system\maxpat (maxem, maxemr,
// maxeme): read at construction, counted up in memory, stored by
// speichern().
class Zaehler {
public:
    Zaehler(dbupdate& d, std::string feld);
    double naechster() { return ++stand_; }
    void speichern();

private:
    dbupdate& d_;
    std::string feld_;
    double stand_ = 0;
};

// The form ids of system\em_tabdef by form table name (vergleichsname);
// the first row of a name wins, an unknown name gives 0.
class Formkennungen {
public:
    explicit Formkennungen(dbupdate& d);
    double id(std::string_view name) const;

private:
    std::map<std::string, double> ids_;
};

// The clinic's signature for the form records: "KLINIK" of
// "daten\KLINIK\"; empty for a data directory that is daten\ itself.
std::string signatur(const dbupdate& d);

// The signature column a form table needs to hold a signature of that
// length whole: added with 5 characters, or as wide as a longer signature;
// a narrower one is widened. Changes `felder` so; gives whether it did.
bool signaturspalte(std::vector<xbase::FieldDef>& felder, size_t signatur);

// The form tables whose records carry the clinic's signature: those of the
// live rows of em_formpara (vergleichsname of db).
std::set<std::string> signierteFormen(dbupdate& d);

}  // namespace masken
