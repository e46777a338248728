// The carbohydrate exchange unit of a visit (einh_be): the unit of the "be"
// definition in force on the visit date, for the visit types that record
// a carbohydrate intake whose unit is still open. Fields by position, so
// that a walk that writes the visits anyway gives them their unit in the
// same write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "klassen/updatedb/klinisch/einheiten.h"
#include "xbase/date.h"
#include "xbase/record_fields.h"
#include "xbase/table.h"

namespace klinisch {

class Broteinheit {
public:
    // Visits after `bisHeute` keep their empty unit. The definitions must
    // outlive the object.
    Broteinheit(const einheiten::Einheitendefinitionen& definitionen, const xbase::Table& verlauf, xbase::Date bisHeute);

    // The unit a live visit gets, added to its write: `art` is the visit
    // type the write leaves it (trimmed).
    void dazu(const xbase::RecordFields& felder, std::string_view besuch, std::string_view art,
              xbase::RecordFields::Values& neu) const;
    // The same for a record as stored (a record marked deleted gets none),
    // in a write of its own.
    void fuelle(xbase::RecordFields& felder, uint32_t recno) const;

private:
    const xbase::Table& verlauf_;
    const std::vector<einheiten::Definition>& be_;   // the rows of "be", newest first
    xbase::Date bisHeute_;
    size_t art_, auf_dat_;
    std::optional<size_t> einh_be_;   // a table without it fails at the first visit that needs it
};

}  // namespace klinisch
