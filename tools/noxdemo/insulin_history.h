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

#include "older_forms.h"
#include "people.h"
#include "settings_file.h"

namespace noxdemo {

// The visits, therapy rows and change-log entries of patient `p`.
std::vector<OlderFormRecord> insulin_history_records(const Person& p, const std::string& signature);

// The archives of the data directory `dir` (its tables written already) in
// root\data_old, backups of the application (its own key): one a month ago
// with the lost pump and intensified rows, one three months ago with the
// lost free-schema injections. Dated back from today, so that the update's
// removal of year-old archives leaves them.
void write_insulin_backups(const std::filesystem::path& root, const std::filesystem::path& dir,
                           const std::string& signature, int pat_nr, const DemoKeys& keys);

}  // namespace noxdemo
