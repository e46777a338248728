// The record of an examination table for one patient and day, found by the
// table's tag auf_dat from a visit record (or any record holding pat_nr and
// auf_dat), or added with the visit's key and name fields. Several steps
// move findings from the visit records into the examination tables this way.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/besuch.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace klinisch {

// A patient's day as one number (patient number and date), for the steps
// that keep the days of a table in memory instead of seeking each one.
inline uint64_t tagesnummer(int64_t pat_nr, xbase::Date datum) { return server::besuchsnummer(pat_nr, datum); }

// The first live record of each day (tagesnummer) of a table with pat_nr
// and auf_dat, read in one walk in physical order: the record that a seek
// on its tag auf_dat finds first (the key holds the patient number as six
// digits, as wide as the field).
std::unordered_map<uint64_t, uint32_t> ersteJeTag(const xbase::Table& tabelle);

// The first live record of `tabelle` for the patient and day of `besuch`.
std::optional<xbase::Record> tagessatz(xbase::Table& tabelle, const xbase::Record& besuch);

// The same, or a new record carrying pat_nr, auf_dat, signatur, name and
// vorname of `besuch` (those that both tables have).
xbase::Record tagessatzOderNeu(xbase::Table& tabelle, const xbase::Record& besuch);

// The new record of tagessatzOderNeu, appended with `werte` set already:
// what a blank record set afterwards would hold, with one write less.
xbase::Record neuerTagessatz(xbase::Table& tabelle, const xbase::Record& besuch, const xbase::NamedValues& werte = {});

// The same lookups for a step that asks for the day's record of many visit
// records of one table: the live records of `tabelle` by patient and day,
// read in one pass, instead of a seek per visit. Records added through
// `neu` are found from then on. The key fields stored alike in both tables
// come into the new record as they are stored, with its values in one
// write.
class Tagessaetze {
public:
    Tagessaetze(xbase::Table& tabelle, const xbase::Table& besuche);

    // The fields a new day's record takes from the visit it belongs to.
    static const std::vector<std::string_view>& schluesselfelder();

    std::optional<xbase::Record> zu(const xbase::Record& besuch);
    // A new record for the day of `besuch` (the day of the lookup just
    // made, when that was this visit's).
    xbase::Record neu(const xbase::Record& besuch, const xbase::NamedValues& werte = {});

private:
    using Tag = std::pair<int64_t, int32_t>;   // patient number, Julian day
    Tag tagVon(const xbase::Record& satz, size_t pat_nr, size_t auf_dat) const;

    xbase::Table& tabelle_;
    size_t pat_nr_, auf_dat_;                 // in tabelle_
    size_t besuch_pat_nr_, besuch_auf_dat_;   // in the visit table
    std::vector<std::pair<size_t, size_t>> mitgegeben_;   // visit field, field of tabelle_ stored alike
    std::vector<std::string> umzuwandeln_;    // key fields of other definitions: copy_from converts them
    std::map<Tag, uint32_t> saetze_;
    std::optional<std::pair<uint32_t, Tag>> gesucht_;   // the visit of the last lookup and its day
};

// A field filter for Record::copy_from: the names given (case ignored, as
// names on disk are upper case).
std::function<bool(std::string_view)> nurFelder(std::initializer_list<std::string_view> namen);

// Whether the table has all these fields. A table of a release that lacks
// the fields of a conversion holds no data of that kind: the step passes
// over it instead of ending the update.
bool hatFelder(const xbase::Table& tabelle, std::initializer_list<std::string_view> felder);

// A field by position, found once for a walk; one the table lacks stays a
// name and fails only where it is read.
xbase::FieldRef feld(const xbase::Table& tabelle, const char* name);

// Whether a code field (a visit's art, its signatur) holds `code`: the
// text without surrounding blanks, compared exactly.
bool hatCode(const xbase::Record& satz, xbase::FieldRef feld, std::string_view code);

}  // namespace klinisch
