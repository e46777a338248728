// One source table of the laboratory transfer with the list of its fields
// and the fields its records give the examination of their day.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerte.h"

class labortabelle {
public:
    labortabelle(std::string tabelle, laborwerte liste_werte, std::vector<std::string> untersuchungsfelder = {})
        : _tabelle(std::move(tabelle)),
          _liste_werte(std::move(liste_werte)),
          _untersuchungsfelder(std::move(untersuchungsfelder)) {}

    std::string _tabelle;        // table name in the data directory, without extension
    laborwerte _liste_werte;
    std::vector<std::string> _untersuchungsfelder;   // copied into the examinations of the record's day
};
