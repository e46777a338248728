#include "klassen/updatedb/cgms/bereinigungcgms.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "klassen/updatedb/dbupdate.h"

namespace {

// Fields that make two readings the same reading.
constexpr const char* kGleichheit[] = {"wert", "scan", "zeitpunkt", "geraet"};

// Whether `a` sorts before `b`, as xBase compares values of one field; a
// blank value comes first.
bool kleiner(const xbase::Value& a, const xbase::Value& b) {
    using K = xbase::Value::Kind;
    if (a.kind() == K::Blank || b.kind() == K::Blank) return a.kind() == K::Blank && b.kind() != K::Blank;
    switch (a.kind()) {
        case K::Number: return a.number() < b.number();
        case K::Date: return a.date() < b.date();
        case K::DateTime: return a.datetime() < b.datetime();
        case K::Logical: return a.logical() < b.logical();
        default: return a.text() < b.text();
    }
}

struct Lesung {
    uint32_t recno;
    xbase::Value pat_nr, auf_dat, signatur, zeitpunkt;
    bool geaendert = false;   // takes a smaller value of its group

    void nimmKleinere(const xbase::Record& satz) {
        for (auto [feld, wert] : {std::pair{"pat_nr", &pat_nr}, {"auf_dat", &auf_dat}, {"signatur", &signatur}}) {
            xbase::Value v = satz.get(feld);
            if (kleiner(v, *wert)) {
                *wert = v;
                geaendert = true;
            }
        }
    }
};

// The values of each group of which the reading that stays takes the smallest.
constexpr const char* kKleinste[] = {"pat_nr", "auf_dat", "signatur"};

std::string gleichheitsschluessel(const xbase::Record& satz) {
    std::string schluessel;
    for (const char* feld : kGleichheit) (schluessel += satz.str(feld)) += '\0';
    return schluessel;
}

bool frueher(const Lesung& a, const Lesung& b) {
    if (kleiner(a.auf_dat, b.auf_dat)) return true;
    if (kleiner(b.auf_dat, a.auf_dat)) return false;
    if (kleiner(a.zeitpunkt, b.zeitpunkt)) return true;
    if (kleiner(b.zeitpunkt, a.zeitpunkt)) return false;
    return a.recno < b.recno;
}

}  // namespace

bool sensorbereinigungMoeglich(const xbase::Table& tabelle) {
    for (const char* feld : kGleichheit)
        if (!tabelle.has_field(feld)) return false;
    for (const char* feld : kKleinste)
        if (!tabelle.has_field(feld)) return false;
    return true;
}

std::string sensorkopieschluessel(const xbase::Record& satz) {
    std::string schluessel = gleichheitsschluessel(satz);
    for (const char* feld : kKleinste) (schluessel += satz.str(feld)) += '\0';
    return schluessel;
}

void bereinigungcgms::startebereinigung() {
    const std::vector<std::string> tabellen = _odbupdate.sensortabellen();
    const std::string n = std::to_string(tabellen.size());
    for (size_t i = 0; i < tabellen.size(); ++i) {
        _odbupdate.erstellebenachrichtigung("wbSensordatenBereinigen#" + std::to_string(i + 1) + "#" + n,
                                            _odbupdate._fortschritt);
        bereinigeDatei(tabellen[i]);
    }
}

void bereinigungcgms::bereinigeDatei(std::string_view cnamedatei) {
    auto tabelle = dbupdate::oeffne(cnamedatei, xbase::OpenMode::Exclusive);
    // Without the fields that tell readings apart nothing is a duplicate.
    if (!sensorbereinigungMoeglich(tabelle)) return;
    std::vector<Lesung> lesungen;
    std::unordered_map<std::string, size_t> gruppen;
    bool verdichtet = false;   // a duplicate or a deleted record goes
    for (xbase::Record satz : tabelle.records()) {
        if (satz.deleted()) {
            verdichtet = true;
            continue;
        }
        auto [it, neu] = gruppen.try_emplace(gleichheitsschluessel(satz), lesungen.size());
        if (neu)
            lesungen.push_back({satz.recno(), satz.get("pat_nr"), satz.get("auf_dat"), satz.get("signatur"),
                                satz.get("zeitpunkt")});
        else {
            lesungen[it->second].nimmKleinere(satz);
            verdichtet = true;
        }
    }
    const bool geordnet = std::is_sorted(lesungen.begin(), lesungen.end(), frueher);
    if (!verdichtet && geordnet) return;

    // The group's smallest values are written into the reading that stays
    // before the table is rewritten: an interruption in between leaves
    // readings of the same group, nothing lost.
    for (const Lesung& l : lesungen)
        if (l.geaendert)
            tabelle.record(l.recno).set({{"pat_nr", l.pat_nr}, {"auf_dat", l.auf_dat}, {"signatur", l.signatur}});
    std::stable_sort(lesungen.begin(), lesungen.end(), frueher);
    std::vector<uint32_t> bleiben;
    bleiben.reserve(lesungen.size());
    for (const Lesung& l : lesungen) bleiben.push_back(l.recno);
    tabelle.keep_records(bleiben);
}
