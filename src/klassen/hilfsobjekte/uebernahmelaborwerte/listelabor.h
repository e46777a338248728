// All source tables of the laboratory transfer, in the order they are
// processed; fills laborwerte from them through a scratch table.
#pragma once

#include <string>
#include <vector>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/labortabelle.h"

class listelabor {
public:
    // `pfad`: the data directory (Windows form, trailing backslash);
    // `tempdateiuebernahme`: path of the scratch table, not yet in use.
    listelabor(std::string pfad, std::string tempdateiuebernahme);

    void hinzufuegen(labortabelle tabelle) { _tabellen.push_back(std::move(tabelle)); }
    const std::vector<labortabelle>& tabellen() const { return _tabellen; }

    // Collects the value rows of every source record whose patient and day
    // have an examination in laborunt in the scratch table, and appends
    // them to laborwerte once, without duplicates, sorted by examination
    // and parameter. A source table the data directory lacks has no values.
    void befuelleLaborwerte();

    std::string _pfad;
    std::string _tempdateiuebernahme;

private:
    std::vector<labortabelle> _tabellen;
};
