// The dry run "pruefen": the real update run on a private copy of the
// installation's data directories and release templates, and a report of
// what it changed there. The installation itself is not touched.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "klassen/updatedb/dbupdate.h"

struct Feldaenderung {
    std::string art;      // "added", "dropped", "renamed", "changed"
    std::string feld;     // the field (for "renamed": the old name)
    std::string vorher;   // "C 10", "" when added
    std::string nachher;  // "C 20" or the new name with its form, "" when dropped
};

struct Tabellenaenderung {
    std::string tabelle;   // relative to the data directory, lower case ("system\\diction.dbf")
    std::string art;       // "created", "removed", "restructured", "unreadable before" (encrypted)
    std::vector<Feldaenderung> felder;
};

struct Verzeichnisbericht {
    std::string verzeichnis;   // "daten\\KLINIK\\"
    std::vector<Tabellenaenderung> tabellen;
    std::vector<std::string> journal;   // entries the update would write
};

struct Probebericht {
    std::vector<Verzeichnisbericht> verzeichnisse;
    std::vector<dbupdate::Schrittbilanz> schritte;   // steps that wrote records
    std::vector<std::string> fehler;                 // the lines the update wrote to fehler.txt
    bool ohneFehler = true;
    double sekundenKopie = 0;    // copying the installation
    double sekundenUpdate = 0;   // the update itself: what the real one is expected to take
};

// Copies daten\, Update\, noxupdate.ini and dbfenc of the installation root
// (the current directory) into a new private folder (0700) of the system
// temporary folder, runs the update there with these arguments, compares,
// and removes the copy on every path.
Probebericht probelauf(std::optional<std::string_view> schlange, std::optional<std::string_view> sprache);

std::string alsText(const Probebericht& b);
std::string alsJson(const Probebericht& b);
