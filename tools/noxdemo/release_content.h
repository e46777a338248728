// What the demo release delivers in its tables: the records of the
// release-owned system files and of the delivered settings tables. Data
// tables are delivered empty.
#pragma once

#include <vector>

#include "schema.h"
#include "settings_file.h"
#include "table_writer.h"

namespace noxdemo {

// The release's version, as its licence record states it.
inline constexpr const char* release_version = "9.2.0";
// The older release the demo's data directories come from.
inline constexpr const char* older_version = "8.7.3";

// Records of the table as the release delivers it (empty for most data tables).
std::vector<Row> delivered_rows(const TableDef& table, const DemoKeys& keys);

// The rows of system\indices.dbf: every tag of every table of the release
// that lies in a data directory, plus the mask row of the sensor tables.
std::vector<Row> index_rows();

}  // namespace noxdemo
