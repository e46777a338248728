// The first patient's insulin therapy as program versions with faults left
// it: visit sides whose kind code was set to "0" (the change log keeps the
// old code), therapy rows with patient numbers above 600000 (one matching
// one visit, one matching none, one matching visits of two namesakes), and
// the backup archives of earlier releases in data_old\ that still hold the
// lost rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "settings_file.h"

namespace noxdemo {

// Appends the visits, therapy rows and change-log entries of patient
// `pat_nr` to the tables of the data directory `dir` (written already, so
// that the other data, drawn along the visits, stay as they are), and writes
// the archives to root\data_old, backups of the application (its own key):
// one a month ago with the lost pump and intensified rows, one three months
// ago with the lost free-schema injections. Dated back from today, so that
// the update's removal of year-old archives leaves them.
void write_insulin_history(const std::filesystem::path& root, const std::filesystem::path& dir,
                           const std::string& signature, int pat_nr, const DemoKeys& keys);

}  // namespace noxdemo
