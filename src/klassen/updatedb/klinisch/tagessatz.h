// The record of an examination table for one patient and day, found by the
// table's tag auf_dat from a visit record (or any record holding pat_nr and
// auf_dat), or added with the visit's key and name fields. Several steps
// move findings from the visit records into the examination tables this way.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "xbase/index.h"
#include "xbase/table.h"

namespace klinisch {

// A patient's day as one number (patient number and date), for the steps
// that keep the days of a table in memory instead of seeking each one.
inline uint64_t tagesnummer(int64_t pat_nr, xbase::Date datum) {
    return (static_cast<uint64_t>(pat_nr) << 32) | static_cast<uint32_t>(datum.julian);
}

// The first live record of `tabelle` for the patient and day of `besuch`.
std::optional<xbase::Record> tagessatz(xbase::Table& tabelle, const xbase::Record& besuch);

// The same, or a new record carrying pat_nr, auf_dat, signatur, name and
// vorname of `besuch` (those that both tables have).
xbase::Record tagessatzOderNeu(xbase::Table& tabelle, const xbase::Record& besuch);

// The new record of tagessatzOderNeu, appended with `werte` set already:
// what a blank record set afterwards would hold, with one write less.
xbase::Record neuerTagessatz(xbase::Table& tabelle, const xbase::Record& besuch, const xbase::NamedValues& werte = {});

// A field filter for Record::copy_from: the names given (case ignored, as
// names on disk are upper case).
std::function<bool(std::string_view)> nurFelder(std::initializer_list<std::string_view> namen);

// Whether the table has all these fields. A table of a release that lacks
// the fields of a conversion holds no data of that kind: the step passes
// over it instead of ending the update.
bool hatFelder(const xbase::Table& tabelle, std::initializer_list<std::string_view> felder);

// Whether a code field (a visit's art, its signatur) holds `code`: the
// text without surrounding blanks, compared exactly.
bool hatCode(const xbase::Record& satz, std::string_view feld, std::string_view code);

}  // namespace klinisch
