// The visit records of type "W" that every examination day without a visit
// of its own gets, so that each examination is reached from a visit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "klassen/updatedb/klinisch/patientennamen.h"
#include "xbase/index.h"
#include "xbase/table.h"

class dbupdate;

namespace klinisch {

// The examination tables of the data directory that hold a patient's day,
// in the order they are checked: the fixed list, then the tables of the
// user-defined forms (none in transfer mode).
std::vector<std::string> untersuchungstabellen(dbupdate& d);

// Adds the "W" records to an open visit table.
class Untersuchungsbesuche {
public:
    Untersuchungsbesuche(dbupdate& d, xbase::Table& verlauf);

    // Appends a "W" record for the examination's patient and day unless the
    // day has a visit record not marked deleted (one appended before
    // included). Gives whether it appended one.
    bool ergaenze(const xbase::Record& untersuchung);

private:
    dbupdate& d_;
    xbase::Table& verlauf_;
    xbase::Order besuche_;
    // The names of the new records, read from the master table once the
    // first is needed.
    std::optional<Patientennamen> namen_;
};

}  // namespace klinisch
