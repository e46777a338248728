// A transfer data set in a small installation, as the application places
// it below a data directory's patiententransfer\ folder, and the run of the
// transfer mode on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/installation.h"

namespace transfer {

namespace fs = std::filesystem;

// The release templates of `inst` gain the external identifiers that the
// transfer empties for a set of another clinic (diabetik: kis_patid,
// ba_id; verlauf: nr_auftr).
void mitExternenKennungen(const fixture::Installation& inst);

struct Set {
    std::vector<int64_t> patienten = {5, 7, 12};   // diabetik.pat_nr in physical order
    std::optional<std::string> signatur{};         // diction.dbf at the set's top level
    std::optional<std::string> version{};          // content of the file Version
    uint16_t verwandteBreite = 4;                  // width of diab_verw.pat_nr
};

// Writes the set into `ordner` (relative to the root, "/" separators): for
// every patient p (with a number above 0) a visit, an inpatient day, a
// letter recipient, a sensor table in cgms\ listed in cgmszuord; relatives
// in diab_verw (pat_nr `verwandteBreite` digits wide), the first patient having the second
// as an internal relative and every patient an external one (verw_nr 3);
// doctors in nox_arzt with the older salutation field a_anrede.
void schreibe(const fixture::Installation& inst, const std::string& ordner, const Set& set);

// noxupdate patiententransfer <ordner> de-DE, from the installation root.
testsupport::RunResult starte(const fixture::Installation& inst, const std::string& ordner);

// A numeric field of every record, in physical order (deleted records included).
std::vector<int64_t> zahlen(const fs::path& dbf, const std::string& feld);
// A text field of every record, trimmed at the end.
std::vector<std::string> texte(const fs::path& dbf, const std::string& feld);

// Encrypts a table in place with dbfenc and a key of the settings file.
void verschluessele(const fs::path& dbf, const std::string& schluessel);
// The test settings file's table keys.
extern const char* const tabellenschluessel;       // this application (35 characters)
extern const char* const tabellenschluesselLyr;    // sibling application (34 characters)

}  // namespace transfer
