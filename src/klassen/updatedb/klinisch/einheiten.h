// The unit definitions of a data directory (system\einheitdef.dbf) in
// memory: which unit, mask and limits a parameter has on a given date, and
// the field of the urine albumin table that a unit calls for.
//
// A parameter's rows divide time into periods: sorted from newest to
// oldest, each row governs the dates after its own `datum` up to and
// including the `datum` of the next newer row; the newest row has no end.
// A date that is exactly a definition date therefore belongs to the older
// definition, and dates on or before the oldest definition belong to none.
//
// The steps reach one read of the table per data directory through the
// driver (dbupdate::einheitendefinitionen, holeeinheit); a step that writes
// einheitdef calls dbupdate::vergesseEinheitendefinitionen afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/date.h"
#include "xbase/table.h"

namespace einheiten {

// The dates a definition governs: after `von`, up to and including `bis`
// (no end when `bis` is empty).
struct Zeitraum {
    xbase::Date von;
    std::optional<xbase::Date> bis;

    bool enthaelt(xbase::Date datum) const { return datum > von && (!bis || datum <= *bis); }
};

// One row of einheitdef. `param` is lower case without surrounding blanks,
// the texts without surrounding blanks.
struct Definition {
    xbase::Date datum;
    std::string param;
    std::string einheit;
    std::string stellen;
    double ug = 0;
    double og = 0;
    Zeitraum zeitraum;   // the dates this row governs
};

class Einheitendefinitionen {
public:
    Einheitendefinitionen() = default;   // a data directory without definitions
    // Reads every row of a table of einheitdef's structure that is not
    // marked as deleted. Of several rows of one parameter and date the
    // first in the table counts.
    explicit Einheitendefinitionen(xbase::Table& einheitdef);

    // The rows of a parameter (any case, blanks around ignored), newest first.
    const std::vector<Definition>& von(std::string_view param) const;
    // The row in force for a parameter on a date; nullptr when none governs it.
    const Definition* gueltig(std::string_view param, xbase::Date datum) const;
    // The same among the rows of one parameter (as `von` gives them), for
    // many dates of one parameter without a lookup of it per date.
    static const Definition* gueltig(const std::vector<Definition>& zeilen, xbase::Date datum);
    // The unit in force on a date, "" when no row governs it.
    std::string einheit(std::string_view param, xbase::Date datum) const;

private:
    std::map<std::string, std::vector<Definition>, std::less<>> _parameter;
};

// The parameter key as definitions compare it: lower case, no blanks around.
std::string parameterschluessel(std::string_view param);

// The field of ualbumin that takes a urine albumin value of unit `einheit`:
// "ua_konz" (concentration), "ua_samm" (excretion rate) or "ua_acr"
// (albumin/creatinine ratio), by the beginning of the unit in lower case.
std::string feldUalbumin(std::string_view einheit);

}  // namespace einheiten
