// Repairs of the unit definitions: duplicate dates of the legacy tables,
// the cholesterol fractions that follow total cholesterol, and the
// thrombocyte mask.
#include <map>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/einheiten.h"
#include "xbase/codepage.h"

namespace {

using einheiten::parameterschluessel;

// Whether `a` is an earlier time of day than `b`, as the field holds it.
bool frueher(const xbase::Value& a, const xbase::Value& b) {
    if (a.kind() == xbase::Value::Kind::Number || b.kind() == xbase::Value::Kind::Number)
        return a.number() < b.number();
    if (a.kind() == xbase::Value::Kind::DateTime || b.kind() == xbase::Value::Kind::DateTime)
        return a.datetime() < b.datetime();
    return alltrim(a.text()) < alltrim(b.text());
}

// Whether some record is marked as deleted: only then does a pack change the table.
bool mitGeloeschten(xbase::Table& t) {
    for (xbase::Record r : t.records())
        if (r.deleted()) return true;
    return false;
}

// The live rows of a table grouped by their date, in physical order.
std::map<xbase::Date, std::vector<uint32_t>> nachDatum(xbase::Table& t) {
    std::map<xbase::Date, std::vector<uint32_t>> gruppen;
    for (xbase::Record r : t.records())
        if (!r.deleted()) gruppen[r.date("datum")].push_back(r.recno());
    return gruppen;
}

// Of the rows of one date only those of the latest time stay (all of them
// when several share it).
void nurLetzteZeit(xbase::Table& einheit) {
    for (const auto& [datum, zeilen] : nachDatum(einheit)) {
        if (zeilen.size() < 2) continue;
        xbase::Value letzte = einheit.record(zeilen.front()).get("time");
        for (uint32_t nr : zeilen)
            if (frueher(letzte, einheit.record(nr).get("time"))) letzte = einheit.record(nr).get("time");
        for (uint32_t nr : zeilen)
            if (frueher(einheit.record(nr).get("time"), letzte)) einheit.record(nr).remove();
    }
    if (mitGeloeschten(einheit)) einheit.pack();
}

// Of the rows of one date only the first stays. The release's reference
// rows all carry the marker date 1901-01-01 and are no duplicates of each
// other: removing them would leave the clinic one reference value of all.
void nurErsteZeile(xbase::Table& sdshba1c) {
    const xbase::Date auslieferung = xbase::Date::from_ymd(1901, 1, 1);
    for (const auto& [datum, zeilen] : nachDatum(sdshba1c)) {
        if (datum == auslieferung) continue;
        for (size_t i = 1; i < zeilen.size(); ++i) sdshba1c.record(zeilen[i]).remove();
    }
    if (mitGeloeschten(sdshba1c)) sdshba1c.pack();
}

}  // namespace

void dbupdate::korrigieredoppelteeinheiten() {
    // Tables of this kind are never kept open between steps here, so there
    // is nothing to close first. One guarded block: its first failure ends
    // the step silently. A data directory without the legacy table (every
    // one converted or created since) has nothing of this kind to repair,
    // and its reference table is left as it is.
    try {
        {
            auto einheit = oeffneDaten("system\\einheit", xbase::OpenMode::Exclusive);
            nurLetzteZeit(einheit);
        }
        if (tabelleVorhanden("system\\sdshba1c")) {
            auto sdshba1c = oeffneDaten("system\\sdshba1c", xbase::OpenMode::Exclusive);
            nurErsteZeile(sdshba1c);
        }
    } catch (const std::exception&) {
    }
}

void dbupdate::korrigiereeinheitencholesterin() {
    if (!tabelleVorhanden("system\\einheitdef")) return;
    {
        auto einheitdef = oeffneDaten("system\\einheitdef");
        std::map<xbase::Date, uint32_t> cholesterin;   // first "chol" row of each date
        for (xbase::Record r : einheitdef.records())
            if (!r.deleted() && parameterschluessel(r.str("param")) == "chol")
                cholesterin.emplace(r.date("datum"), r.recno());
        for (xbase::Record r : einheitdef.records()) {
            if (r.deleted()) continue;
            const std::string param = parameterschluessel(r.str("param"));
            if (param != "chol_ldl" && param != "chol_hdl" && param != "tg" && param != "lpa") continue;
            auto it = cholesterin.find(r.date("datum"));
            if (it == cholesterin.end()) continue;
            const xbase::Record chol = einheitdef.record(it->second);
            for (const char* feld : {"einheit", "stellen"})
                if (r.str(feld) != chol.str(feld)) r.set(feld, chol.get(feld));
        }
    }
    vergesseEinheitendefinitionen();
}

void dbupdate::korrigiere_stellen_thrombo_einheitdef() {
    einmalig("stellen_thrombo", [&] {
        if (!tabelleVorhanden("system\\einheitdef")) return;
        {
            auto einheitdef = oeffneDaten("system\\einheitdef");
            for (xbase::Record r : einheitdef.records()) {
                if (r.deleted() || parameterschluessel(r.str("param")) != "thrombo") continue;
                if (alltrim(r.str("stellen")).starts_with("99.9") &&
                    xbase::lower_1252(alltrim(r.str("einheit"))).starts_with("10^9/l"))
                    r.set("stellen", "9999.9");
            }
        }
        vergesseEinheitendefinitionen();
    });
}
