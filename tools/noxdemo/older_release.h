// How the tables of the older release that the demo's data directories come
// from differ from the release's tables. Each difference is one entry of a
// list; the older structure of a table is its release structure with the
// entries for that table applied. Data written by the demo names fields by
// their release names and lands in the older field (see TableWriter).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema.h"
#include "xbase/field.h"

namespace noxdemo {

struct OldFormChange {
    enum class Kind {
        Absent,    // the older release had no such table
        Extra,     // a field the release dropped (the update loses it)
        Missing,   // a field the release adds
        Narrower,  // a field the release widened
        OldName,   // a field the older release named otherwise
    };
    std::string table;
    Kind kind;
    std::string field;       // release name of the field (Extra: the old field's name)
    xbase::FieldDef old;     // Extra: the dropped field; Narrower: its older definition
    std::string old_name;    // OldName: the older name, code page 1252
};

const std::vector<OldFormChange>& older_release_changes();

// Whether the older release had the table at all.
bool older_release_has(const TableDef& table);

// The older release's fields of a table.
std::vector<xbase::FieldDef> older_fields(const TableDef& table);

// Release field name -> name in the older table (nullopt: the older table
// lacks the field).
std::optional<std::string> older_field_name(const TableDef& table, std::string_view release_name);

}  // namespace noxdemo
