// The field rename rules of one table, and the rule list of the release.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "klassen/hilfsobjekte/umlauteumbenennen_feldnamen.h"

class umlauteumbenennen_tabelle {
public:
    // `verzeichnis`: sub-folder of the data directory with a trailing
    // backslash ("system\"), or nothing for the data directory itself.
    explicit umlauteumbenennen_tabelle(std::string nametabelle,
                                       std::optional<std::string> verzeichnis = std::nullopt);

    void hinzufuegen(umlauteumbenennen_feldnamen regel) { _listefelder.push_back(std::move(regel)); }

    std::string _nametabelle;
    std::vector<umlauteumbenennen_feldnamen> _listefelder;
    std::string _verzeichnis;
};

// The tables whose fields are renamed before the rebuild, in the order in
// which they are worked on; rules in order within each table.
std::vector<umlauteumbenennen_tabelle> umlauteumbenennen_regeln();
