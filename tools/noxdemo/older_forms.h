// One patient per data directory whose master record and visits hold every
// older form the update converts: legacy codes, two records of one day,
// examinations without a visit, tabs in free texts, an inpatient stay of the
// legacy tables with overflowing day numbers, foot findings without the
// examined flag and values of the free fields.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "people.h"
#include "table_writer.h"

namespace noxdemo {

// A record for one of the patient tables, in release field names.
struct OlderFormRecord {
    std::string table;
    Row row;
};

// The fields of the master record and the records of the other patient
// tables that show the older forms on patient `p`.
Row older_form_master(const Person& p);
std::vector<OlderFormRecord> older_form_records(const Person& p, const std::string& signature);

// The legacy tables of the older release that only the update reads: the
// inpatient table stat1 (the stay of patient `pat_nr`) and the old units
// table system\einheit with the captions of the two free kidney values.
void write_legacy_tables(const std::filesystem::path& dir, int pat_nr);

}  // namespace noxdemo
