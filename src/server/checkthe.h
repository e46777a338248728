// The therapy data check ("checkthe"): does a table hold insulin-therapy
// data of one side for one visit? Which fields count as data is read from
// the data directory's system\checkthe table, one row per field: by column
// position the table name, the field name, the field's type letter and the
// side word; by name `ther` (side word) and `standard` (rows of the
// application's defaults, not used).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/besuch.h"
#include "server/freischema.h"
#include "server/spalten.h"
#include "xbase/date.h"
#include "xbase/table.h"

namespace server {

// One row of system\checkthe that the check uses.
struct Pruefzeile {
    std::string tabelle;   // trimmed, as stored
    std::string feld;      // trimmed
    char typ = ' ';        // 'n', 'c', 'l' (lower case); anything else never hits
    std::string seite;     // side word of the row, lower case, trimmed
};

// Whether the record holds data by these rows: a number not 0, a text not
// blank ("---" is not blank), a logical true. False when no row hits.
bool checkrout(const std::vector<Pruefzeile>& zeilen, const xbase::Record& satz);

// Many checks on one data directory: the check rows are read once per table
// and side, and the tables checked stay open until the object goes.
class Therapiepruefung {
public:
    // `datenverzeichnis`: the data directory on this file system.
    explicit Therapiepruefung(std::filesystem::path datenverzeichnis);
    ~Therapiepruefung();
    Therapiepruefung(Therapiepruefung&&) noexcept;

    // `tabelle` a table name without extension ("mischins"), `seitenwort`
    // "bis" (side b) or "empf" (side e).
    bool checktherapie(std::string_view tabelle, std::string_view seitenwort, int64_t pat_nr, xbase::Date datum);

private:
    // One table and side as the check asks it again and again: its rows
    // with their fields found in the table, its visits.
    struct Pruefling {
        std::string tabelle, seitenwort;      // as asked
        std::vector<Pruefzeile> zeilen;
        std::optional<Spalten> felder;   // of the rows, found in the table once
        xbase::Table* daten = nullptr;
        const Besuchszeilen* besuche = nullptr;
        const Freischema* freischema = nullptr;   // rows of the free schema: checked per injection
        char seite = ' ';
    };
    Pruefling& pruefling(std::string_view tabelle, std::string_view seitenwort);
    bool trifft(const Pruefling& p, const xbase::Record& satz) const;

    const std::vector<Pruefzeile>& pruefzeilen(std::string_view tabelle, std::string_view seitenwort);
    xbase::Table& geoeffnet(std::string_view tabelle);
    const Besuchszeilen& besuchszeilen(std::string_view tabelle);
    const Freischema& freischema(std::string_view tabelle);

    std::filesystem::path verzeichnis_;
    std::map<std::string, std::vector<Pruefzeile>> zeilen_;   // by "table|side word", lower case
    std::map<std::string, xbase::Table> tabellen_;            // by table name, lower case
    std::map<std::string, std::unique_ptr<Besuchszeilen>> besuchszeilen_;
    std::map<std::string, std::unique_ptr<Freischema>> freischemata_;
    std::vector<std::unique_ptr<Pruefling>> prueflinge_;
};

}  // namespace server
