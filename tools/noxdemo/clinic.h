// One clinic's data directory as the older release left it: patient tables
// in the older structures with data in the older forms, and the clinic's
// system tables (settings, users, journal, counters, ...).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "people.h"
#include "random.h"
#include "settings_file.h"

namespace noxdemo {

struct ClinicProfile {
    std::string signature;                  // diction.signatur and the folder name
    std::string name_utf8, plz, ort_utf8;   // the clinic's address in its settings
    std::string texteditor;                 // as an older release stored it
    bool has_journal = true;                // older still: no system\update_schritte.dbf
    std::vector<std::string> journal;       // entries already in the journal
    std::vector<std::string> marker_files;  // legacy marker files in system\ (no extension)
    bool crypt_flag_set = false;            // diction.crypt filled (1) or never filled
    int first_pat_nr = 1;
    int staged_patients = 0;                // import data staged below temp/noximport/<signature>
    bool legacy_units = false;              // the wide unit table einheit instead of einheitdef
    bool own_letterhead = false;            // its own letterhead and templates, else the demonstration one
    std::string ak_frei, med_frei;          // captions of the free antibody value and medication flag
};

// The two clinics of the demo installation.
std::vector<ClinicProfile> demo_clinics();

// Writes the data directory `dir` for one clinic with `patients` patients,
// and the clinic's import data staged in the folder `staged` (empty: none).
void write_clinic(const std::filesystem::path& dir, const std::filesystem::path& staged, const ClinicProfile& clinic,
                  int patients, const Random& rnd, const People& people, const DemoKeys& keys);

}  // namespace noxdemo
