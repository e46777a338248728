// One source table of the laboratory transfer with the list of its fields.
#pragma once

#include <string>
#include <utility>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerte.h"

class labortabelle {
public:
    labortabelle(std::string tabelle, laborwerte liste_werte)
        : _tabelle(std::move(tabelle)), _liste_werte(std::move(liste_werte)) {}

    std::string _tabelle;        // table name in the data directory, without extension
    laborwerte _liste_werte;
};
