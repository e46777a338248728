// bereinigeJahrMigration: the family-history fields of the patient master
// record (diabetes in the father, mother, child since ...). Older releases
// stored the codes 1 and 2 where the current one stores -1 and -2, and
// releases 7.x stored an age where the current one stores a year; the age
// is turned into a year by the date of the change that the application's
// change log recorded for the field.
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

namespace {

constexpr const char* kFelder[] = {"vaterseit", "mutterseit", "kindseit"};

bool version7(const std::string& version) {
    if (version.size() == 4 && version.starts_with("7.")) return true;
    for (const char* v : {"7.50.001", "7.50.002", "7.50.003", "7.50.004"})
        if (version == v) return true;
    return false;
}

struct Aenderung {
    xbase::Date datum;
    std::string alterwert;
};

// The latest change of the field per patient that a 7.x release recorded.
std::map<int64_t, Aenderung> letzteAenderungen(xbase::Table& aenderng, const std::string& feld) {
    std::map<int64_t, Aenderung> je;
    const std::string gross = xbase::upper_1252(feld);
    for (xbase::Record r : aenderng.records()) {
        if (r.deleted() || xbase::lower_1252(alltrim(r.text("datei"))) != "diabetik") continue;
        const std::string feldname = alltrim(r.text("feldname"));
        if ((feldname != "ALLE" && feldname != gross) || !version7(alltrim(r.text("version")))) continue;
        const Aenderung a{r.date("aenddate"), alltrim(r.text("alterwert"))};
        auto [it, neu] = je.try_emplace(r.integer("pat_nr"), a);
        if (!neu && a.datum > it->second.datum) it->second = a;
    }
    return je;
}

// The value the field takes from its current value `v` and the change; 0
// for none.
double jahr(double v, const Aenderung& a) {
    const int y = a.datum.year();
    if (v == 0) {
        if (a.alterwert == "Neu angelegt" || a.alterwert == "0") return 0;
        const double w = std::strtod(a.alterwert.c_str(), nullptr);
        if (std::fabs(w) == 1) return -1;
        if (std::fabs(w) == 2) return -2;
        if (w > 1900) return w;
        if (w >= 1 && w <= 100) return y - w + 3;
        return 0;
    }
    if (v >= 0 && v <= 100) return y - v + 3;
    return 0;
}

}  // namespace

void dbupdate::bereinigeJahrMigration() {
    auto diabetik = oeffneDaten("diabetik");
    std::map<int64_t, uint32_t> ersterSatz;
    for (xbase::Record patient : diabetik.records())
        if (!patient.deleted()) ersterSatz.try_emplace(patient.integer("pat_nr"), patient.recno());
    std::optional<xbase::Table> aenderng;
    if (tabelleVorhanden("aenderng")) aenderng.emplace(oeffneDaten("aenderng"));
    for (const char* feld : kFelder) {
        if (!diabetik.has_field(feld)) continue;
        for (xbase::Record patient : diabetik.records()) {
            if (patient.deleted()) continue;
            const double v = patient.number(feld);
            if (v == 1 || v == 2) patient.set(feld, -v);
        }
        if (!aenderng) continue;
        for (const auto& [pat_nr, aenderung] : letzteAenderungen(*aenderng, feld)) {
            auto it = ersterSatz.find(pat_nr);
            if (it == ersterSatz.end()) continue;
            xbase::Record patient = diabetik.record(it->second);
            if (const double n = jahr(patient.number(feld), aenderung); n != 0) patient.set(feld, n);
        }
    }
}
