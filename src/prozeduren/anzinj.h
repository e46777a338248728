// The number of daily insulin injections of one visit side, derived from
// whichever therapy data the visit has: the intensified therapy, the pump
// (its result is "P"), the premixed insulin, the free schema, or the visit's
// own summary, in this order; the first that counts more than 0 decides.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/besuch.h"
#include "server/freischema.h"
#include "server/spalten.h"
#include "xbase/date.h"
#include "xbase/table.h"
#include "xbase/value.h"

// valid(): whether a slot or injection counts. The doses add up to more than
// 0.4 units, and a free-schema injection (one with a time) lies more than 600
// seconds of time of day after the injection read before it. That time is
// held across calls, also when its row did not count.
class Injektionsabstand {
public:
    // A dose given as text is the name of a field of `satz`; a number is
    // taken as it is; anything else counts as 0.
    int valid(const xbase::Record* satz, const xbase::Value& d1, const xbase::Value& d2 = {},
              std::optional<xbase::DateTime> zeit = std::nullopt);
    int valid(double d1, double d2 = 0) { return valid(nullptr, d1, d2); }
    void vergiss() { gehalten_.reset(); }

private:
    std::optional<xbase::DateTime> gehalten_;
};

// The module over one data directory. The tables it reads are opened at
// their first use and stay open while the object lives, so that a step can
// count many visits; a table the directory lacks counts as empty.
class Injektionszaehlung {
public:
    // `verzeichnis`: the data directory, Windows form, ending in a backslash.
    explicit Injektionszaehlung(std::string verzeichnis);
    ~Injektionszaehlung();

    // `seite` "b" or "e"; "N" is side e with -1 instead of "P" for a pump.
    // Result: the count (a number), "P", or `vorgabe`.
    xbase::Value zaehle(int64_t pat_nr, xbase::Date datum, const xbase::Value& vorgabe, std::string_view seite = "e");

private:
    xbase::Table* tabelle(const std::string& name);
    // The therapy-kind tables whose row of the visit is counted.
    enum Art { artIct, artPumpe, artMischins };
    // The row of the visit in a therapy-kind table (none when the table is absent).
    std::optional<xbase::Record> zeileDesBesuchs(Art art, int64_t pat_nr, xbase::Date datum);
    int intensiviert(int64_t pat_nr, xbase::Date datum, char seite);
    int pumpe(int64_t pat_nr, xbase::Date datum, char seite);
    int mischinsulin(int64_t pat_nr, xbase::Date datum, char seite);
    int freiesSchema(int64_t pat_nr, xbase::Date datum, char seite);
    xbase::Value besuch(int64_t pat_nr, xbase::Date datum, char seite, const xbase::Value& vorgabe);
    std::optional<xbase::Record> besuchAmTag(xbase::Table& verlauf, int64_t pat_nr, xbase::Date datum);
    // The count from the visit's own summary fields.
    xbase::Value besuchszahl(const xbase::Record& zeile, xbase::Date datum, char seite, const xbase::Value& vorgabe);
    const server::Spalten& slotfelder(const xbase::Table& tabelle, Art art, char seite);

    std::string verzeichnis_;
    std::map<std::string, std::optional<xbase::Table>> tabellen_;
    // The rows by visit of each therapy-kind table (none for a table the directory lacks).
    std::array<std::unique_ptr<std::optional<server::Besuchszeilen>>, 3> zeilen_;
    std::unique_ptr<server::Freischema> freischema_;
    std::unique_ptr<server::Besuchszeilen> besuche_;   // verlauf by patient and day
    // Fields found once: of the intensified and pump tables by table and
    // side (side b first), of the premix table by side (1: side b), of the visit summary.
    std::array<std::unique_ptr<server::Spalten>, 4> slotfelder_;
    std::unique_ptr<server::Spalten> mischfelder_[2], summenfelder_;
    // The numeric fields of verlauf that tell of documented therapy data, found once.
    std::optional<std::vector<size_t>> aussagefelder_;
    Injektionsabstand abstand_;
};

// The module for a single visit side: opens what it needs and closes it again.
xbase::Value anzinj(std::string_view verzeichnis, int64_t pat_nr, xbase::Date datum, const xbase::Value& vorgabe,
                    std::string_view seite = "e");
