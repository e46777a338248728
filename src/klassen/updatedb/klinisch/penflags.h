// The pen flags of a visit's therapy sides (pen_b, pen_e), which the current
// release keeps as logical fields and older releases as the texts bish_pen
// and emth_pen ("j" for a pen in use).
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/record_fields.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace klinisch {

// Adds to `neu` pen_b := true where the visit's bish_pen says "j" and
// pen_b is not set, and pen_e likewise from emth_pen. Values in `neu`
// (a write about to happen) count before those of the record, so that a
// conversion that writes bish_pen or emth_pen sets the flag in the same
// write; a flag is never cleared.
void penflagsDazu(const xbase::Record& besuch, xbase::NamedValues& neu);

// The same for the sides whose pen text `neu` writes: what a conversion
// that fills the legacy pen texts later uses, so that its visits get the
// flags the one-time carry-over gave the others.
void penflagsDerGeschriebenenTexte(const xbase::Record& besuch, xbase::NamedValues& neu);

// The rule of penflagsDazu for a walk over a visit table by field
// positions: the sides the table has (both the text and the flag) found
// once.
class Penflags {
public:
    explicit Penflags(const xbase::Table& besuche);

    // Adds the flags the stored record gains to `neu`, which must not write
    // a pen text or flag itself.
    void dazu(const xbase::RecordFields& felder, std::string_view besuch, xbase::RecordFields::Values& neu) const;

private:
    std::vector<std::pair<size_t, size_t>> seiten_;   // text, flag
};

}  // namespace klinisch
