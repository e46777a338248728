#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerteuebernahme.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "klassen/updatedb/dbupdate.h"

namespace {

using Werte = std::vector<std::pair<std::string, xbase::Value>>;
using Tag = std::pair<int64_t, xbase::Date>;   // patient and day

struct Kandidat {
    int64_t pat_nr;
    xbase::Date auf_dat;
    std::string signatur;
    auto operator<=>(const Kandidat&) const = default;
};

Kandidat kandidat(const xbase::Record& r) {
    return {r.integer("pat_nr"), r.date("auf_dat"), r.table().has_field("signatur") ? r.text("signatur") : ""};
}

bool vorhanden(const std::string& pfad) { return xbase::Table::exists(dbupdate::echterPfad(pfad + ".dbf")); }

// The values of `felder` of every live record of a table, by patient and
// day; a field the table lacks is left out.
std::map<Tag, std::vector<Werte>> partner(const std::string& pfad, std::initializer_list<const char*> felder) {
    std::map<Tag, std::vector<Werte>> liste;
    if (!vorhanden(pfad)) return liste;
    auto t = dbupdate::oeffne(pfad);
    for (xbase::Record r : t.records()) {
        if (r.deleted()) continue;
        Werte werte;
        for (const char* feld : felder)
            if (t.has_field(feld)) werte.emplace_back(feld, r.get(feld));
        liste[{r.integer("pat_nr"), r.date("auf_dat")}].push_back(std::move(werte));
    }
    return liste;
}

// The partners of a patient and day, or one without values (outer join).
const std::vector<Werte>& partnerVon(const std::map<Tag, std::vector<Werte>>& liste, const Kandidat& k) {
    static const std::vector<Werte> keiner = {Werte{}};
    auto it = liste.find({k.pat_nr, k.auf_dat});
    return it == liste.end() ? keiner : it->second;
}

double hoechsterWert(xbase::Table& t, std::string_view feld) {
    double hoechster = 0;
    for (xbase::Record r : t.records()) hoechster = std::max(hoechster, r.number(feld));
    return hoechster;
}

}  // namespace

laborwerteuebernahme::laborwerteuebernahme(std::string pfad, std::string tempdateiuebernahme, bool uebernehmen)
    : _pfad(std::move(pfad)), _tempdateiuebernahme(std::move(tempdateiuebernahme)), _uebernehmen(uebernehmen) {}

void laborwerteuebernahme::uebernehmeWerte() {
    erstelleLaboruntersuchungen();
    erstellelaborwerte();
    loescheleereuntersuchungen();
    setzemaxpat();
}

void laborwerteuebernahme::erstelleLaboruntersuchungen() {
    std::set<Kandidat> kandidaten;
    for (const char* name : {"verlauf", "laborz1", "ualbumin"}) {
        if (!vorhanden(_pfad + name)) continue;
        auto t = dbupdate::oeffne(_pfad + name);
        for (xbase::Record r : t.records())
            if (!r.deleted()) kandidaten.insert(kandidat(r));
    }
    const auto besuche = partner(_pfad + "verlauf", {"nuchtern", "nr_auftr"});
    const auto labor = partner(_pfad + "laborz1", {"exthbmw", "exthbsd"});

    auto laborunt = dbupdate::oeffne(_pfad + "laborunt");
    std::set<Kandidat> bestehend;
    for (xbase::Record u : laborunt.records())
        if (!u.deleted()) bestehend.insert(kandidat(u));
    double naechste = hoechsterWert(laborunt, "lab_id");
    if (vorhanden(_pfad + "system\\maxpat")) {
        auto maxpat = dbupdate::oeffne(_pfad + "system\\maxpat");
        naechste = std::max(naechste, hoechsterWert(maxpat, "maxlab"));
    }
    for (const Kandidat& k : kandidaten) {
        if (bestehend.contains(k)) continue;   // examined already: keeps its key
        for (const Werte& besuch : partnerVon(besuche, k))
            for (const Werte& werte : partnerVon(labor, k)) {
                Werte zeile = {{"lab_id", ++naechste}, {"pat_nr", k.pat_nr}, {"auf_dat", k.auf_dat},
                               {"signatur", k.signatur}};
                zeile.insert(zeile.end(), besuch.begin(), besuch.end());
                zeile.insert(zeile.end(), werte.begin(), werte.end());
                laborunt.append(zeile);
                _neueUntersuchungen.insert(naechste);
            }
    }
}

void laborwerteuebernahme::loescheleereuntersuchungen() {
    std::set<double> mitWerten;
    {
        auto werte = dbupdate::oeffne(_pfad + "laborwerte");
        for (xbase::Record w : werte.records())
            if (!w.deleted()) mitWerten.insert(w.number("lab_id"));
    }
    auto laborunt = dbupdate::oeffne(_pfad + "laborunt", xbase::OpenMode::Exclusive);
    for (xbase::Record u : laborunt.records()) {
        const double id = u.number("lab_id");
        if (!u.deleted() && _neueUntersuchungen.contains(id) && !mitWerten.contains(id) && u.is_empty("nuchtern"))
            u.remove();
    }
    laborunt.pack();
}

void laborwerteuebernahme::setzemaxpat() {
    double hoechste = 0;
    {
        auto laborunt = dbupdate::oeffne(_pfad + "laborunt");
        hoechste = hoechsterWert(laborunt, "lab_id");
    }
    auto maxpat = dbupdate::oeffne(_pfad + "system\\maxpat");
    hoechste = std::max(hoechste, hoechsterWert(maxpat, "maxlab"));
    if (maxpat.record_count() == 0) maxpat.append({{"maxlab", hoechste}});
    else if (maxpat.record(1).number("maxlab") != hoechste) maxpat.record(1).set("maxlab", hoechste);
}

listelabor laborwerteuebernahme::erstellelisten() const {
    listelabor liste(_pfad, _tempdateiuebernahme);
    liste.hinzufuegen(labortabelle(
        "verlauf", laborwerte{"bz_nuecht", "ins_nuec", "bz",        "ph",        "bikarb_blu", "aceton",    "natrium",
                              "kalium",    "hydrbut",  "hba1c",     "fructo",    "c_pep",      "uz",        "chol",
                              "chol_hdl",  "chol_ldl", "tg",        "sd_t4",     "sd_t3",      "sd_tsh",    "sd_fte",
                              "sd_ft3",    "krea",     "ecc",       "got",       "gpt",        "ggt",       "thrombo",
                              "ak_gad",    "ak_insulin", "ak_ia2",  "ak_znt8",   "ak_ica",     "ak_sd_mak", "ak_sd_tak",
                              "ak_sd_tra", "ak_ttga",  "ak_glia_a", "ak_glia_g", "ak_beleg",   "ak_nnr"}));
    liste.hinzufuegen(labortabelle(
        "laborz1", laborwerte{"lpa", "apob", "cys_c", "ery", "leuko", "hb", "hk", "eisen", "ferritin", "transferrn",
                              "crp", "hcy", "harnsaeure", "vit_b12", "vit_d", "ck", "amylase", "lipase", "ak_tgaigg",
                              "ak_endom", "ak_igages"}));
    liste.hinzufuegen(labortabelle("ualbumin", laborwerte{"ua_konz", "ua_samm", "ua_acr", "protein"}));
    return liste;
}
