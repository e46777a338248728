// Lookups of the rows of one visit (patient number and visit date) in the
// tables of the insulin therapy. Their visit tags ("auf_dat", "doppel") all
// begin with the patient number as 6 characters followed by a date as
// YYYYMMDD; these helpers are the one place that knows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/date.h"
#include "xbase/table.h"

namespace server {

// A visit as one number: the patient number and the day.
inline uint64_t besuchsnummer(int64_t pat_nr, xbase::Date datum) {
    return (static_cast<uint64_t>(pat_nr) << 32) | static_cast<uint32_t>(datum.julian);
}

// The rows of a therapy table by visit, read in one pass: for each patient
// number and visit date the first record not marked as deleted, in
// physical order (the row a seek on the visit tag finds). The visit date is
// `auf_dat`, or `datum` where `auf_dat` holds the time of an injection (the
// free schema). The table is not changed while the object lives.
class Besuchszeilen {
public:
    explicit Besuchszeilen(xbase::Table& tabelle);
    std::optional<xbase::Record> erste(int64_t pat_nr, xbase::Date datum) const;
    // The record when it is the visit's only one not marked as deleted:
    // the one any seek on a tag that begins with the visit finds.
    std::optional<xbase::Record> einzige(int64_t pat_nr, xbase::Date datum) const;

private:
    // Per visit its first record and whether it has more: an open-addressed
    // table of a power of two slots, record number 0 in a free slot.
    struct Eintrag {
        uint64_t besuch = 0;
        uint32_t recno = 0;
        bool mehrere = false;
    };
    const Eintrag* suche(int64_t pat_nr, xbase::Date datum) const;
    size_t platz(uint64_t besuch) const { return static_cast<size_t>((besuch * 0x9E3779B97F4A7C15ull) >> verschiebung_); }

    xbase::Table* tabelle_;
    std::vector<Eintrag> eintraege_;
    int verschiebung_ = 63;
};

// The first record not marked as deleted, in the order of `tag`, whose key is
// not less than that of this visit (followed by `weiter`).
std::optional<xbase::Record> ersteZeileAb(xbase::Table& tabelle, std::string_view tag, int64_t pat_nr,
                                          xbase::Date datum, std::string_view weiter = {});

}  // namespace server
