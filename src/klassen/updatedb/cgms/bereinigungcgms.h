// The clean-up of duplicate sensor readings: in every per-patient table of
// cgms\, readings equal in value, scan kind, time and device become one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "xbase/group_copy.h"
#include "xbase/table.h"

class dbupdate;

// The values a reading is compared by in the clean-up, together with those
// of which a group keeps the smallest: two readings of one patient with the
// same key are one reading twice, and the clean-up drops the second
// without changing the first. The fields are found once.
class Sensorkopieschluessel {
public:
    explicit Sensorkopieschluessel(const xbase::Table& tabelle);
    // Whether the table has every field the clean-up compares readings by.
    bool moeglich() const { return _felder.has_value(); }
    std::string operator()(const xbase::Record& satz) const;

private:
    std::optional<std::array<size_t, 7>> _felder;
};
// The clean-up of readings held in memory in the structure of new tables
// (the split's): brings them to the form that bereinigeDatei gives a table
// holding them. The fields are found once; the clean-up of many tables'
// readings may then run on several threads at once.
class Sensorbereinigung {
public:
    explicit Sensorbereinigung(const xbase::Table& struktur);
    // Whether the structure has every field the clean-up compares readings by.
    bool moeglich() const { return _felder.has_value(); }
    void operator()(xbase::GroupRecords& lesungen) const;

private:
    std::optional<std::array<size_t, 7>> _felder;   // those readings are compared by, then those of the smallest values
};

class bereinigungcgms {
public:
    explicit bereinigungcgms(dbupdate& odbupdate) : _odbupdate(odbupdate) {}

    // Every table of cgms\ in turn, with a progress message each.
    void startebereinigung();
    // One table (its path): of each group of equal readings the first in
    // the table stays with all its fields and takes the smallest patient
    // number, date and signature of its group; the readings are then in
    // order of date and time. A table without duplicates in that order
    // already is left as it is.
    void bereinigeDatei(std::string_view cnamedatei);

private:
    dbupdate& _odbupdate;
};
