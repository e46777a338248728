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

// Adds to the tables that the units of the demo write (they come after the
// patient tables): the inpatient stay of patient `pat_nr` to the legacy
// table stat1, his free urine values to ualbumin, and the captions of the
// two free kidney values to the old units table system\einheit.
void add_older_form_tables(const std::filesystem::path& dir, int pat_nr);

}  // namespace noxdemo
