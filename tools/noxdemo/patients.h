// The patient tables of a clinic's data directory in the older release's
// form: master records, visits, trainings, medication, relatives, doctors,
// tests, insulin therapy details and the change log.
#pragma once

#include <filesystem>
#include <string>

#include "people.h"
#include "random.h"

namespace noxdemo {

struct PatientTotals {
    int max_pat_nr = 0;
    int doctors = 0;
};

// Writes the tables into `dir` (the data directory's top level) and tells
// what the clinic's counters must say afterwards. Without `doctor_table`
// the doctors stand only in the patients' columns, as older releases kept them.
PatientTotals write_patient_tables(const std::filesystem::path& dir, const std::string& signature,
                                   int first_pat_nr, int patients, Random rnd, const People& people,
                                   bool doctor_table = true);

// Writes the tables an import function of the application stages before
// its records are assigned to patients: master records and visits only.
void write_import_tables(const std::filesystem::path& dir, const std::string& signature, int first_pat_nr,
                         int patients, Random rnd, const People& people);

}  // namespace noxdemo
