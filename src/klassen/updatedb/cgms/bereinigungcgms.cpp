#include "klassen/updatedb/cgms/bereinigungcgms.h"

#include <algorithm>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "klassen/updatedb/dbupdate.h"

namespace {

// Fields that make two readings the same reading.
constexpr const char* kGleichheit[] = {"wert", "scan", "zeitpunkt", "geraet"};
// The values of each group of which the reading that stays takes the smallest.
constexpr const char* kKleinste[] = {"pat_nr", "auf_dat", "signatur"};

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

// The fields of a sensor table the clean-up reads, by their index.
struct Felder {
    size_t gleichheit[4];
    size_t pat_nr, auf_dat, signatur, zeitpunkt;

    // `indizes`: the fields of kGleichheit, then those of kKleinste.
    explicit Felder(const std::array<size_t, 7>& indizes)
        : gleichheit{indizes[0], indizes[1], indizes[2], indizes[3]},
          pat_nr(indizes[4]), auf_dat(indizes[5]), signatur(indizes[6]), zeitpunkt(indizes[2]) {}
};

std::optional<std::array<size_t, 7>> felderVon(const xbase::Table& t) {
    std::array<size_t, 7> indizes{};
    size_t n = 0;
    for (const auto& namen : {std::span<const char* const>(kGleichheit), std::span<const char* const>(kKleinste)})
        for (const char* feld : namen) {
            const auto i = t.find_field(feld);
            if (!i) return std::nullopt;
            indizes[n++] = *i;
        }
    return indizes;
}

// The records of an open table, counted from 0, as the clean-up reads them.
struct Tabellenlesungen {
    xbase::Table& t;
    size_t size() const { return t.record_count(); }
    bool deleted(size_t i) const { return t.record(static_cast<uint32_t>(i + 1)).deleted(); }
    xbase::Value get(size_t i, size_t feld) const { return t.record(static_cast<uint32_t>(i + 1)).get(feld); }
    std::string str(size_t i, size_t feld) const { return t.record(static_cast<uint32_t>(i + 1)).str(feld); }
};

// The reading of a group of equal readings that stays.
struct Lesung {
    size_t index;
    xbase::Value pat_nr, auf_dat, signatur, zeitpunkt;
    bool geaendert = false;   // takes a smaller value of its group

    template <class Lesungen>
    void nimmKleinere(const Lesungen& l, size_t i, const Felder& f) {
        for (auto [feld, wert] : {std::pair{f.pat_nr, &pat_nr}, {f.auf_dat, &auf_dat}, {f.signatur, &signatur}}) {
            xbase::Value v = l.get(i, feld);
            if (kleiner(v, *wert)) {
                *wert = v;
                geaendert = true;
            }
        }
    }
};

bool frueher(const Lesung& a, const Lesung& b) {
    if (kleiner(a.auf_dat, b.auf_dat)) return true;
    if (kleiner(b.auf_dat, a.auf_dat)) return false;
    if (kleiner(a.zeitpunkt, b.zeitpunkt)) return true;
    if (kleiner(b.zeitpunkt, a.zeitpunkt)) return false;
    return a.index < b.index;
}

template <class Lesungen>
std::string gleichheitsschluessel(const Lesungen& l, size_t i, const Felder& f) {
    std::string schluessel;
    for (size_t feld : f.gleichheit) (schluessel += l.str(i, feld)) += '\0';
    return schluessel;
}

// What the clean-up makes of a table's records: the readings that stay, in
// their new order, each with its group's smallest values. Empty `noetig`:
// no duplicate, no deleted record, already in order; the table stays as it is.
struct Plan {
    std::vector<Lesung> lesungen;
    bool noetig = false;
};

template <class Lesungen>
Plan plane(const Lesungen& l, const Felder& f) {
    Plan plan;
    std::unordered_map<std::string, size_t> gruppen;
    bool verdichtet = false;   // a duplicate or a deleted record goes
    for (size_t i = 0; i < l.size(); ++i) {
        if (l.deleted(i)) {
            verdichtet = true;
            continue;
        }
        auto [it, neu] = gruppen.try_emplace(gleichheitsschluessel(l, i, f), plan.lesungen.size());
        if (neu)
            plan.lesungen.push_back({i, l.get(i, f.pat_nr), l.get(i, f.auf_dat), l.get(i, f.signatur), l.get(i, f.zeitpunkt)});
        else {
            plan.lesungen[it->second].nimmKleinere(l, i, f);
            verdichtet = true;
        }
    }
    plan.noetig = verdichtet || !std::is_sorted(plan.lesungen.begin(), plan.lesungen.end(), frueher);
    // The group's smallest values are taken before the order, as the
    // reading that stays keeps them.
    if (plan.noetig) std::stable_sort(plan.lesungen.begin(), plan.lesungen.end(), frueher);
    return plan;
}

}  // namespace

Sensorkopieschluessel::Sensorkopieschluessel(const xbase::Table& tabelle) : _felder(felderVon(tabelle)) {}

std::string Sensorkopieschluessel::operator()(const xbase::Record& satz) const {
    std::string schluessel;
    for (size_t feld : *_felder) (schluessel += satz.str(feld)) += '\0';
    return schluessel;
}

void bereinigungcgms::startebereinigung() {
    const std::vector<std::string> tabellen = _odbupdate.sensortabellen();
    const std::string n = std::to_string(tabellen.size());
    for (size_t i = 0; i < tabellen.size(); ++i) {
        _odbupdate.erstellebenachrichtigung("wbSensordatenBereinigen#" + std::to_string(i + 1) + "#" + n,
                                            _odbupdate._fortschritt);
        if (!_odbupdate.sensortabelleFertig(tabellen[i])) bereinigeDatei(tabellen[i]);
    }
}

void bereinigungcgms::bereinigeDatei(std::string_view cnamedatei) {
    auto tabelle = dbupdate::oeffne(cnamedatei, xbase::OpenMode::Exclusive);
    // Without the fields that tell readings apart nothing is a duplicate.
    const auto felder = felderVon(tabelle);
    if (!felder) return;
    const Plan plan = plane(Tabellenlesungen{tabelle}, Felder(*felder));
    if (!plan.noetig) return;

    // The group's smallest values are written into the reading that stays
    // before the table is rewritten: an interruption in between leaves
    // readings of the same group, nothing lost.
    for (const Lesung& l : plan.lesungen)
        if (l.geaendert)
            tabelle.record(static_cast<uint32_t>(l.index + 1))
                .set({{"pat_nr", l.pat_nr}, {"auf_dat", l.auf_dat}, {"signatur", l.signatur}});
    std::vector<uint32_t> bleiben;
    bleiben.reserve(plan.lesungen.size());
    for (const Lesung& l : plan.lesungen) bleiben.push_back(static_cast<uint32_t>(l.index + 1));
    tabelle.keep_records(bleiben);
}

Sensorbereinigung::Sensorbereinigung(const xbase::Table& struktur) : _felder(felderVon(struktur)) {}

void Sensorbereinigung::operator()(xbase::GroupRecords& lesungen) const {
    if (!_felder) return;
    const Felder f(*_felder);
    const Plan plan = plane(lesungen, f);
    if (!plan.noetig) return;
    std::vector<size_t> bleiben;
    bleiben.reserve(plan.lesungen.size());
    for (const Lesung& l : plan.lesungen) {
        if (l.geaendert) {
            lesungen.set(l.index, f.pat_nr, l.pat_nr);
            lesungen.set(l.index, f.auf_dat, l.auf_dat);
            lesungen.set(l.index, f.signatur, l.signatur);
        }
        bleiben.push_back(l.index);
    }
    lesungen.keep(bleiben);
}
