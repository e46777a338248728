// Examinations, medication and photos of a clinic's data directory in the
// older release's forms: eye findings in the visit records, legacy codings
// of the findings tables, training records with placeholder dates and the
// "no training" marker, the legacy lipid, repaglinide and heart failure
// medication fields, external outpatient records before a first visit, and
// the old photo table with its pictures in foto\ named by foot examinations.
#pragma once

#include <filesystem>

#include "random.h"

namespace noxdemo {

// Adds these data to the patient tables already written in `dir` and
// writes the examination tables of the older release there.
void write_examinations(const std::filesystem::path& dir, Random rnd);

}  // namespace noxdemo
