// Lookups of the rows of one visit (patient number and visit date) in the
// tables of the insulin therapy. Their visit tags ("auf_dat", "doppel") all
// begin with the patient number as 6 characters followed by a date as
// YYYYMMDD; these helpers are the one place that knows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "xbase/date.h"
#include "xbase/table.h"

namespace server {

// The first record not marked as deleted, in the order of `tag`, whose key
// belongs to this visit.
std::optional<xbase::Record> ersteZeileDesBesuchs(xbase::Table& tabelle, std::string_view tag,
                                                  int64_t pat_nr, xbase::Date datum);

// The first record not marked as deleted, in the order of `tag`, whose key is
// not less than that of this visit (followed by `weiter`).
std::optional<xbase::Record> ersteZeileAb(xbase::Table& tabelle, std::string_view tag, int64_t pat_nr,
                                          xbase::Date datum, std::string_view weiter = {});

}  // namespace server
