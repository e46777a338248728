// The unit-dependent rules of two other merges: the curve key of urine
// albumin in the graph profiles, the laboratory identifier of urine albumin
// and the segment positions of the laboratory import mapping.
#include <cstdlib>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/einheiten.h"
#include "xbase/codepage.h"
#include "xbase/value.h"

namespace {

std::string klein(std::string_view text) { return xbase::lower_1252(alltrim(text)); }

// The curve key of urine albumin for the unit in force: 28 for a
// concentration, 30 for a ratio to creatinine, 29 for an excretion rate.
int kurveUrinalbumin(const std::string& einheit) {
    const std::string feld = einheiten::feldUalbumin(einheit);
    if (feld == "ua_konz") return 28;
    if (feld == "ua_acr") return 30;
    return 29;
}

// A number greater than 0 written as text, or 0.
double positiveZahl(std::string_view text) {
    const std::string t = alltrim(text);
    if (t.empty()) return 0;
    char* ende = nullptr;
    const double n = std::strtod(t.c_str(), &ende);
    return (*ende == '\0' && n > 0) ? n : 0;
}

}  // namespace

void dbupdate::aktualisiere_grafik_feld_urinalbumin(xbase::Table& systemp) {
    const int schluessel = kurveUrinalbumin(holeeinheit("urin_album"));
    for (xbase::Record r : systemp.records())
        if (!r.deleted() && r.number("schluessel") == 27) r.set("schluessel", schluessel);
}

void dbupdate::alktualisiere_hl7ident_feld_urinalbumin(xbase::Table& systemp) {
    std::optional<uint32_t> urinalbumin;
    for (xbase::Record r : systemp.records()) {
        if (r.deleted()) continue;
        const std::string ident = klein(r.str("nox_ident"));
        const bool ziel = ident == "ua_konz" || ident == "ua_samm" || ident == "ua_acr";
        if (ziel && !alltrim(r.str("lab_ident")).empty()) return;   // mapped already
        if (ident == "urin_album" && !urinalbumin) urinalbumin = r.recno();
    }
    if (!urinalbumin) return;
    const xbase::Value labIdent = systemp.record(*urinalbumin).get("lab_ident");
    if (alltrim(labIdent.text()).empty()) return;
    const std::string feld = holeFeldUalbumin(holeeinheit("urin_album"));
    for (xbase::Record r : systemp.records())
        if (!r.deleted() && klein(r.str("nox_ident")) == feld) r.set("lab_ident", labIdent);
}

bool dbupdate::alktualisiere_hl7ident_pv1(xbase::Table& systemp) {
    if (pruefe_updateschritt("bezhl7pv1")) return false;
    if (!systemp.has_field("kennart")) return true;   // a mapping without segment rows
    for (xbase::Record r : systemp.records()) {
        if (r.deleted() || klein(r.str("kennart")) != "pv1") continue;
        if (const double position = positiveZahl(r.str("lab_ident")))
            r.set("lab_ident", xbase::number_text(position + 1));
    }
    return true;
}
