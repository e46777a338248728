// The tables of the demo release: one definition per table, with the folder
// of the release templates it lies in, its fields and its index tags. Every
// other part of the demo (templates, system files, the older release's data,
// indices.dbf) is derived from this one list, so a new table is one entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/field.h"

namespace noxdemo {

// Where a table lies in the release templates (`Update\` of the root).
enum class Home {
    Data,           // Update\daten\          empty template of a data table
    Sensor,         // Update\daten\zusatz\   structure of the per-patient sensor tables
    ReleaseSystem,  // Update\daten\system\   release-owned system file (with content)
    ReleaseDdg,     // Update\daten\ddg\      release-owned export definitions
    ReleaseStatist, // Update\daten\statist\  release-owned statistics definitions
    Settings,       // Update\sysextra\       delivered settings table, merged with the clinic's
    SettingsTemp,   // Update\sysextra\temp\  further delivered tables, copied by a step
};

// One row of system\indices.dbf: a tag the release gives the table.
struct TagRow {
    std::string name;        // indexname, up to 10 characters
    std::string expression;  // ausdruck
    std::string clause;      // desc: blank, or DESC / UNIQUE / FOR ...
};

struct TableDef {
    std::string name;        // without extension, as the application spells it
    Home home;
    std::vector<xbase::FieldDef> fields;   // names in code page 1252
    std::vector<TagRow> tags;

    // Folder below Update\ (Windows form, no trailing backslash).
    std::string release_folder() const;
    // Folder of the table in a clinic's data directory: "" for the top
    // level, else "system", "ddg", "statist". Sensor structures have none:
    // their tables are per patient, below cgms\.
    std::string data_folder() const;
    bool in_data_directory() const { return home != Home::Sensor; }
    // Path relative to the data directory, Windows form, with extension.
    std::string data_path() const;
};

const std::vector<TableDef>& release_tables();
// The definition of one table (throws std::out_of_range for an unknown name).
const TableDef& release_table(std::string_view name);

}  // namespace noxdemo
