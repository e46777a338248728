// All source tables of the laboratory transfer, in the order they are
// processed: read in one walk each, and the values they give appended to
// laborwerte.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/labortabelle.h"
#include "xbase/date.h"
#include "xbase/value.h"

// Patient and day of a record.
using Labortag = std::pair<int64_t, xbase::Date>;

// What the transfer takes from its source tables.
struct Laborquellen {
    // A patient, day and signature that some source record has.
    struct Kandidat {
        int64_t pat_nr;
        xbase::Date auf_dat;
        std::string signatur;
        auto operator<=>(const Kandidat&) const = default;
    };
    // The fields that the records of one day give its examinations, one
    // entry per record, by source table (in the order of the tables):
    // sorted by day, the records of a day in the order of their table.
    using Untersuchungswerte = std::vector<std::pair<Labortag, xbase::NamedValues>>;
    // A source record with values: its day, its signature and where its
    // values end in `werte` (they begin where the previous record's end).
    struct Satz {
        Labortag tag;
        xbase::Value signatur;
        size_t tabelle;   // place of the source table in the list
        uint32_t ende;
    };

    std::vector<Kandidat> kandidaten;                  // sorted, each once
    std::vector<Untersuchungswerte> untersuchungswerte;   // one per source table
    std::vector<Satz> saetze;                          // in the order of the tables and records
    std::vector<Quellwert> werte;
};

class listelabor {
public:
    // `pfad`: the data directory (Windows form, trailing backslash);
    // `tempdateiuebernahme`: path of a scratch table, not yet in use (the
    // bulk load into laborwerte needs none).
    listelabor(std::string pfad, std::string tempdateiuebernahme)
        : _pfad(std::move(pfad)), _tempdateiuebernahme(std::move(tempdateiuebernahme)) {}

    void hinzufuegen(labortabelle tabelle) { _tabellen.push_back(std::move(tabelle)); }
    const std::vector<labortabelle>& tabellen() const { return _tabellen; }

    // One walk over each source table: its live records' candidates, the
    // fields they give the examinations and their values. A source table
    // the data directory lacks has none.
    Laborquellen lese() const;
    // Appends the value rows of every source record under the examination
    // of its patient and day (`labId`) to laborwerte once, without
    // duplicates, sorted by examination and parameter: appended in one
    // bulk load, so that laborwerte's index is built once, not kept up to
    // date row by row.
    void befuelleLaborwerte(const Laborquellen& quellen, const std::map<Labortag, double>& labId) const;

    std::string _pfad;
    std::string _tempdateiuebernahme;

private:
    std::vector<labortabelle> _tabellen;
};
