// The visit records of type "W" that every examination day without a visit
// of its own gets, so that each examination is reached from a visit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "klassen/updatedb/klinisch/patientennamen.h"
#include "xbase/date.h"
#include "xbase/table.h"

class dbupdate;

namespace klinisch {

// The examination tables of the data directory that hold a patient's day,
// in the order they are checked: the fixed list, then the tables of the
// user-defined forms (none in transfer mode).
std::vector<std::string> untersuchungstabellen(dbupdate& d);

// Adds the "W" records to an open visit table. The days of its visits are
// read once, in one walk, and the new records join them.
class Untersuchungsbesuche {
public:
    Untersuchungsbesuche(dbupdate& d, xbase::Table& verlauf);
    // With the days that have a live visit given (tagesnummer, in any
    // order), for a caller that checks a few days only.
    Untersuchungsbesuche(dbupdate& d, xbase::Table& verlauf, std::vector<uint64_t> tage);

    // Appends a "W" record for the patient and day unless the day has a
    // visit record not marked deleted (one appended before included). A
    // deleted visit goes with the pack at the end of the run; counting it
    // would leave the examination without a visit until the next update
    // adds one. Gives whether it appended one.
    bool ergaenze(int64_t pat_nr, xbase::Date auf_dat);

    // The same for each live record of an examination table, in the order
    // of its tag auf_dat.
    void ergaenzeAlle(xbase::Table& untersuchungen);

private:
    dbupdate& d_;
    xbase::Table& verlauf_;
    // The days with a live visit: those of the table, sorted, and those of
    // the records appended here.
    std::vector<uint64_t> tage_;
    std::unordered_set<uint64_t> neueTage_;
    // The names of the new records, read from the master table once the
    // first is needed.
    std::optional<Patientennamen> namen_;
};

}  // namespace klinisch
