// Surname and first name of every patient, read in one pass over the master
// table diabetik: for each patient number the first record not marked as
// deleted, else the first record, as the data-access server's lookup of a
// master field gives them. For steps that need the names of many patients.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "xbase/table.h"

namespace klinisch {

class Patientennamen {
public:
    explicit Patientennamen(xbase::Table& diabetik);
    // Empty for a patient number the table does not hold.
    const std::string& name(int64_t pat_nr) const { return finde(pat_nr).name; }
    const std::string& vorname(int64_t pat_nr) const { return finde(pat_nr).vorname; }

private:
    struct Eintrag {
        std::string name, vorname;
        bool geloescht = false;
    };
    const Eintrag& finde(int64_t pat_nr) const;
    std::unordered_map<int64_t, Eintrag> namen_;
};

}  // namespace klinisch
