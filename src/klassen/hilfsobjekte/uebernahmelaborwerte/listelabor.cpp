#include "klassen/hilfsobjekte/uebernahmelaborwerte/listelabor.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/scratch_table.h"

namespace {

using Tag = std::pair<int64_t, xbase::Date>;   // patient and day

// The examination of each patient and day: the first in the order of
// laborunt's tag (patient, day), which among equal keys is the first record.
std::map<Tag, double> untersuchungen(xbase::Table& laborunt) {
    std::map<Tag, double> labId;
    for (xbase::Record u : laborunt.records())
        if (!u.deleted()) labId.emplace(Tag{u.integer("pat_nr"), u.date("auf_dat")}, u.number("lab_id"));
    return labId;
}

// The scratch rows in the order of examination and parameter, each distinct
// row once (rows of equal key keep the order they were collected in).
std::vector<uint32_t> sortiertOhneDoppelte(xbase::Table& temp) {
    struct Zeile {
        double labId;
        std::string laborwert;
        uint32_t recno;
    };
    std::vector<Zeile> zeilen;
    for (xbase::Record r : temp.records()) zeilen.push_back({r.number("lab_id"), r.str("laborwert"), r.recno()});
    std::stable_sort(zeilen.begin(), zeilen.end(), [](const Zeile& a, const Zeile& b) {
        return std::tie(a.labId, a.laborwert) < std::tie(b.labId, b.laborwert);
    });
    std::vector<uint32_t> folge;
    std::set<std::string> gruppe;   // the rows (as stored) of the current key
    for (size_t i = 0; i < zeilen.size(); ++i) {
        if (i == 0 || zeilen[i].labId != zeilen[i - 1].labId || zeilen[i].laborwert != zeilen[i - 1].laborwert)
            gruppe.clear();
        if (gruppe.insert(temp.record(zeilen[i].recno).raw()).second) folge.push_back(zeilen[i].recno);
    }
    return folge;
}

std::vector<std::pair<std::string, xbase::Value>> felder(const xbase::Record& r) {
    std::vector<std::pair<std::string, xbase::Value>> werte;
    for (const xbase::FieldDef& f : r.table().fields()) werte.emplace_back(f.name, r.get(f.name));
    return werte;
}

}  // namespace

listelabor::listelabor(std::string pfad, std::string tempdateiuebernahme)
    : _pfad(std::move(pfad)), _tempdateiuebernahme(std::move(tempdateiuebernahme)) {}

void listelabor::befuelleLaborwerte() {
    auto ziel = dbupdate::oeffne(_pfad + "laborwerte");
    xbase::ScratchTable datei(dbupdate::echterPfad(_tempdateiuebernahme), ziel.spec());
    xbase::Table& temp = datei.table();
    const std::regex muster = laborwerte::zahlenmuster();
    std::map<Tag, double> labId;
    {
        auto laborunt = dbupdate::oeffne(_pfad + "laborunt");
        labId = untersuchungen(laborunt);
    }
    for (const labortabelle& tabelle : _tabellen) {
        const std::string pfad = _pfad + tabelle._tabelle;
        if (!xbase::Table::exists(dbupdate::echterPfad(pfad + ".dbf"))) continue;
        auto quelle = dbupdate::oeffne(pfad);
        for (xbase::Record r : quelle.records()) {
            if (r.deleted()) continue;
            auto it = labId.find({r.integer("pat_nr"), r.date("auf_dat")});
            if (it != labId.end()) tabelle._liste_werte.uebernahmeWerte(temp, r, it->second, muster);
        }
    }
    for (uint32_t nr : sortiertOhneDoppelte(temp)) ziel.append(felder(temp.record(nr)));
}
