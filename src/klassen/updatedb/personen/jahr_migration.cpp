// bereinigeJahrMigration: the family-history fields of the patient master
// record (diabetes in the father, mother, child since ...). Older releases
// stored the codes 1 and 2 where the current one stores -1 and -2, and
// releases 7.x stored an age where the current one stores a year; the age
// is turned into a year by the date of the change that the application's
// change log recorded for the field.
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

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

// The latest change per patient that a 7.x release recorded, for each of
// kFelder (a change of "ALLE" counts for every field); one pass.
std::array<std::map<int64_t, Aenderung>, std::size(kFelder)> letzteAenderungen(xbase::Table& aenderng) {
    std::array<std::map<int64_t, Aenderung>, std::size(kFelder)> je;
    std::array<std::string, std::size(kFelder)> gross;
    for (size_t i = 0; i < std::size(kFelder); ++i) gross[i] = xbase::upper_1252(kFelder[i]);
    for (xbase::Record r : aenderng.records()) {
        if (r.deleted() || xbase::lower_1252(alltrim(r.text("datei"))) != "diabetik") continue;
        const std::string feldname = alltrim(r.text("feldname"));
        if (!version7(alltrim(r.text("version")))) continue;
        for (size_t i = 0; i < std::size(kFelder); ++i) {
            if (feldname != "ALLE" && feldname != gross[i]) continue;
            const Aenderung a{r.date("aenddate"), alltrim(r.text("alterwert"))};
            auto [it, neu] = je[i].try_emplace(r.integer("pat_nr"), a);
            if (!neu && a.datum > it->second.datum) it->second = a;
        }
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
    std::vector<size_t> vorhanden;   // indexes into kFelder of the fields the table has
    for (size_t i = 0; i < std::size(kFelder); ++i)
        if (diabetik.has_field(kFelder[i])) vorhanden.push_back(i);
    std::map<int64_t, uint32_t> ersterSatz;
    for (xbase::Record patient : diabetik.records()) {
        if (patient.deleted()) continue;
        ersterSatz.try_emplace(patient.integer("pat_nr"), patient.recno());
        for (size_t i : vorhanden) {
            const double v = patient.number(kFelder[i]);
            if (v == 1 || v == 2) patient.set(kFelder[i], -v);
        }
    }
    if (vorhanden.empty() || !tabelleVorhanden("aenderng")) return;
    auto aenderng = oeffneDaten("aenderng");
    const auto aenderungen = letzteAenderungen(aenderng);
    for (size_t i : vorhanden) {
        const char* feld = kFelder[i];
        for (const auto& [pat_nr, aenderung] : aenderungen[i]) {
            auto it = ersterSatz.find(pat_nr);
            if (it == ersterSatz.end()) continue;
            xbase::Record patient = diabetik.record(it->second);
            if (const double n = jahr(patient.number(feld), aenderung); n != 0) patient.set(feld, n);
        }
    }
}
