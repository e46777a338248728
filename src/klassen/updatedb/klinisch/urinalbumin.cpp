// updateualbumin: the urine albumin value of older releases moved into the
// field its unit calls for (concentration, excretion rate or ratio to
// creatinine), and that field's definition given the unit.
#include <map>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/einheiten.h"

namespace {

// ersetzeUrinalbumin for every definition at once: each examination's value
// goes to the field of the definition whose period holds its date. The
// legacy value stays; a target that holds a value already keeps it.
void ersetzeUrinalbumin(xbase::Table& ualbumin, const std::vector<einheiten::Definition>& urinalbumin) {
    const size_t urin_album = ualbumin.field_index("urin_album"), auf_dat = ualbumin.field_index("auf_dat");
    // The target field of each definition met, looked up once.
    std::map<const einheiten::Definition*, size_t> ziele;
    for (xbase::Record r : ualbumin.records()) {
        if (r.deleted() || r.is_blank(urin_album) || !(r.number(urin_album) > 0)) continue;
        const einheiten::Definition* d = einheiten::Einheitendefinitionen::gueltig(urinalbumin, r.date(auf_dat));
        if (!d) continue;
        auto ziel = ziele.find(d);
        if (ziel == ziele.end())
            ziel = ziele.emplace(d, ualbumin.field_index(einheiten::feldUalbumin(d->einheit))).first;
        if (r.is_empty(ziel->second)) r.set(ziel->second, r.get(urin_album));
    }
}

// setzeurinalbumineinheit for every definition: the target field's row of
// the same date takes the unit; a missing row is not created.
void setzeurinalbumineinheit(xbase::Table& einheitdef, const std::vector<einheiten::Definition>& urinalbumin) {
    for (const einheiten::Definition& d : urinalbumin) {
        const std::string feld = einheiten::feldUalbumin(d.einheit);
        for (xbase::Record r : einheitdef.records())
            if (!r.deleted() && r.date("datum") == d.datum && einheiten::parameterschluessel(r.str("param")) == feld &&
                alltrim(r.str("einheit")) != d.einheit)
                r.set("einheit", d.einheit);
    }
}

}  // namespace

void dbupdate::updateualbumin() {
    einmalig("ualbumin_uebernahme", [&] {
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#ualbumin", _nachrichtparameter);
        const std::vector<einheiten::Definition> urinalbumin = einheitendefinitionen().von("urin_album");
        if (tabelleVorhanden("ualbumin")) {
            auto ualbumin = oeffneDaten("ualbumin");
            if (ualbumin.has_field("urin_album")) ersetzeUrinalbumin(ualbumin, urinalbumin);
        }
        if (urinalbumin.empty()) return;
        {
            auto einheitdef = oeffneDaten("system\\einheitdef");
            setzeurinalbumineinheit(einheitdef, urinalbumin);
        }
        vergesseEinheitendefinitionen();
    });
}
