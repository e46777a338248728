// The record of an examination table for one patient and day, found by the
// table's tag auf_dat from a visit record (or any record holding pat_nr and
// auf_dat), or added with the visit's key and name fields. Several steps
// move findings from the visit records into the examination tables this way.
#pragma once

#include <optional>

#include "xbase/index.h"
#include "xbase/table.h"

namespace klinisch {

// The first live record of `tabelle` for the patient and day of `besuch`.
std::optional<xbase::Record> tagessatz(xbase::Table& tabelle, const xbase::Record& besuch);

// The same, or a new record carrying pat_nr, auf_dat, signatur, name and
// vorname of `besuch` (those that both tables have).
xbase::Record tagessatzOderNeu(xbase::Table& tabelle, const xbase::Record& besuch);

}  // namespace klinisch
