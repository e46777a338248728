// c_pep: C-peptide values of the legacy inpatient table stat1 carried into
// the visits of the same patient and day, as long as no visit has one.
#include <map>
#include <utility>

#include "klassen/updatedb/dbupdate.h"

void dbupdate::c_pep() {
    if (!tabelleVorhanden("stat1") || !tabelleVorhanden("verlauf")) return;
    auto verlauf = oeffneDaten("verlauf");
    if (!verlauf.has_field("c_pep")) return;
    for (xbase::Record besuch : verlauf.records())
        if (!besuch.deleted() && besuch.number("c_pep") > 0) return;   // taken over already

    // patient and day -> the value of the last stat1 row of that day
    std::map<std::pair<int64_t, xbase::Date>, xbase::Value> werte;
    {
        auto stat1 = oeffneDaten("stat1");
        if (!stat1.has_field("c_pep")) return;   // an inpatient table without the value
        for (xbase::Record s : stat1.records())
            if (!s.deleted() && s.number("c_pep") > 0)
                werte.insert_or_assign({s.integer("pat_nr"), s.date("auf_dat")}, s.get("c_pep"));
    }
    if (werte.empty()) return;
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        auto it = werte.find({besuch.integer("pat_nr"), besuch.date("auf_dat")});
        if (it != werte.end()) besuch.set("c_pep", it->second);
    }
}
