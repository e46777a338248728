// Examination tables that carried their own date field before the visit
// date auf_dat was introduced: one date fills the other where it is empty.
#pragma once

#include <string_view>

#include "xbase/table.h"

namespace klinisch {

// Every live record with an empty `ziel` gets `ziel` = `quelle` (when that
// holds a date); nothing when the table lacks one of the fields.
void fuelleLeeresDatum(xbase::Table& tabelle, std::string_view ziel, std::string_view quelle);

}  // namespace klinisch
