/*
 * Loads the dated live rows of a definition table once, grouped by parameter key, and answers
 * lookups by date from memory. The constructor does the ordering that the lookups rely on: they
 * take the first match in a list and never sort or check it. Lookups by name normalise the key in
 * the same way as loading does, so both sides must keep using the same function.
 */
#include "klassen/updatedb/klinisch/einheiten.h"

#include <algorithm>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

namespace einheiten {

std::string parameterschluessel(std::string_view param) { return xbase::lower_1252(alltrim(param)); }

Einheitendefinitionen::Einheitendefinitionen(xbase::Table& einheitdef) {
    for (xbase::Record r : einheitdef.records()) {
        if (r.deleted() || r.date("datum").empty()) continue;
        Definition d{.datum = r.date("datum"),
                     .param = parameterschluessel(r.str("param")),
                     .einheit = alltrim(r.str("einheit")),
                     .stellen = alltrim(r.str("stellen")),
                     .ug = r.number("ug"),
                     .og = r.number("og")};
        auto& zeilen = _parameter[d.param];
        // Keeps dates unique per parameter; a second row of the same date would get a period that
        // contains no day.
        const bool schonDa = std::any_of(zeilen.begin(), zeilen.end(),
                                         [&](const Definition& z) { return z.datum == d.datum; });
        if (!schonDa) zeilen.push_back(std::move(d));
    }
    for (auto& [param, zeilen] : _parameter) {
        std::sort(zeilen.begin(), zeilen.end(),
                  [](const Definition& a, const Definition& b) { return a.datum > b.datum; });
        // With rows of 2020-01-01 and 2015-01-01, the first stays open-ended and the second ends
        // on 2020-01-01.
        for (size_t i = 0; i < zeilen.size(); ++i) {
            zeilen[i].zeitraum.von = zeilen[i].datum;
            if (i > 0) zeilen[i].zeitraum.bis = zeilen[i - 1].datum;
        }
    }
}

const std::vector<Definition>& Einheitendefinitionen::von(std::string_view param) const {
    // Static, because the caller receives a reference that must outlive this call.
    static const std::vector<Definition> keine;
    auto it = _parameter.find(parameterschluessel(param));
    return it == _parameter.end() ? keine : it->second;
}

const Definition* Einheitendefinitionen::gueltig(std::string_view param, xbase::Date datum) const {
    return gueltig(von(param), datum);
}

const Definition* Einheitendefinitionen::gueltig(const std::vector<Definition>& zeilen, xbase::Date datum) {
    // Strictly before: 2020-01-01 itself still finds the 2015 row.
    for (const Definition& d : zeilen)   // newest first: the first one before the date
        if (d.datum < datum) return &d;
    return nullptr;
}

std::string Einheitendefinitionen::einheit(std::string_view param, xbase::Date datum) const {
    const Definition* d = gueltig(param, datum);
    return d ? d->einheit : std::string();
}

std::string feldUalbumin(std::string_view einheit) {
    const std::string e = xbase::lower_1252(alltrim(einheit));
    auto beginntMit = [&](std::initializer_list<std::string_view> anfaenge) {
        return std::any_of(anfaenge.begin(), anfaenge.end(), [&](std::string_view a) { return e.starts_with(a); });
    };
    if (beginntMit({"mg/dl", "mg/l"})) return "ua_konz";
    if (beginntMit({"mg/24h", "\xB5g/min"})) return "ua_samm";
    if (beginntMit({"g/molkrea", "mg/gkrea", "mg/mmolkrea"})) return "ua_acr";
    // An empty or unknown unit, such as plain "mg/g", also ends here, so the result is never
    // empty.
    return "ua_samm";
}

}  // namespace einheiten
