// cholest: the HDL and LDL cholesterol of visits completed from the directly
// measured fraction of older releases (chol_xdl), the other fraction
// computed from total cholesterol and triglycerides.
#include <optional>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/einheiten.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "xbase/codepage.h"

namespace {

// The unit of a parameter on the visit date; a visit that no definition
// governs (undated, or before the first one) takes today's units.
std::string einheitAm(const einheiten::Einheitendefinitionen& d, std::string_view param, xbase::Date datum) {
    const einheiten::Definition* gueltig = d.gueltig(param, datum);
    if (!gueltig) gueltig = d.gueltig(param, xbase::Date::today());
    return gueltig ? xbase::lower_1252(gueltig->einheit) : std::string();
}

// What the definitions say about the cholesterol of one visit date.
struct Cholesterineinheiten {
    bool hdlGemessen = false;          // chol_xdl holds HDL (else LDL)
    std::optional<double> tgFaktor;    // the triglyceride term of the computed fraction

    Cholesterineinheiten(const einheiten::Einheitendefinitionen& d, xbase::Date datum) {
        hdlGemessen = einheitAm(d, "choltyp", datum).find("hdl") != std::string::npos;
        const std::string chol = einheitAm(d, "chol", datum);
        if (chol != einheitAm(d, "chol_xdl", datum) || chol != einheitAm(d, "tg", datum)) return;
        // Triglycerides / 5 in mg/dl, / 2.2 in mmol/l; other units are not computed.
        if (chol.starts_with("mg/dl")) tgFaktor = 0.2;
        else if (chol.starts_with("mmol/l")) tgFaktor = 1 / 2.2;
    }
};

}  // namespace

void dbupdate::cholest() {
    if (!tabelleVorhanden("verlauf")) return;
    auto verlauf = oeffneDaten("verlauf");
    if (!verlauf.has_field("chol_xdl")) return;   // no legacy fraction to take over
    const einheiten::Einheitendefinitionen& definitionen = einheitendefinitionen();
    // Fields found once; one the table lacks stays a name and fails where it is read.
    const xbase::FieldRef chol_xdl = klinisch::feld(verlauf, "chol_xdl"), auf_dat = klinisch::feld(verlauf, "auf_dat"),
                          chol_ = klinisch::feld(verlauf, "chol"), tg_ = klinisch::feld(verlauf, "tg");
    for (xbase::Record besuch : verlauf.records()) {
        const double gemessen = besuch.number(chol_xdl);
        if (besuch.deleted() || !(gemessen > 0)) continue;
        const Cholesterineinheiten e(definitionen, besuch.date(auf_dat));
        const char* direkt = e.hdlGemessen ? "chol_hdl" : "chol_ldl";
        const char* berechnet = e.hdlGemessen ? "chol_ldl" : "chol_hdl";
        // Only empty fields are filled: a value entered or corrected since stays.
        xbase::NamedValues werte;
        if (besuch.is_empty(direkt)) werte.emplace_back(direkt, gemessen);
        const double chol = besuch.number(chol_), tg = besuch.number(tg_);
        if (besuch.is_empty(berechnet) && e.tgFaktor && chol > 0 && tg > 0)
            werte.emplace_back(berechnet, chol - gemessen - *e.tgFaktor * tg);
        if (!werte.empty()) besuch.set(werte);   // one write per visit
    }
}
