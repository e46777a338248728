// The counter record of system\maxpat.dbf (the highest id handed out per
// kind of record) and the highest id a table holds, for the steps that
// hand out doctor, attending-doctor and relative ids.
#pragma once

#include <cstdint>
#include <string_view>

#include "xbase/table.h"

namespace personen {

// The counter record; appended (all counters 0) when the table has none.
xbase::Record zaehlersatz(xbase::Table& maxpat);

// The highest value of a numeric field, records marked deleted included (a
// deleted record may be recalled, so its id stays taken); 0 for an empty table.
int64_t hoechsteNummer(xbase::Table& tabelle, std::string_view feld);

}  // namespace personen
