// Index rebuild of a data directory.
//
// The tags a table gets come from the catalogue `system\indices.dbf` (one
// row per tag: `datei`, `indexname`, `ausdruck`, `desc`), else from the tags
// of the table's existing .cdx; a table with neither has no index file
// afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "xbase/index.h"

namespace server {

namespace fs = std::filesystem;

// The rows of an indices.dbf, read once and checked up front.
class IndexCatalog {
public:
    // Reads the catalogue; a missing file gives an empty catalogue. A row whose
    // clause cannot be read throws server::Error naming the row.
    static IndexCatalog load(const fs::path& indices_dbf);

    // The tags for a table given by its path relative to the data directory
    // (Windows form, "em\myform.dbf"), or nullopt when no row names it.
    // `datei` is compared without regard to case; a `datei` with wildcards
    // ("cgms\*.dbf") names every table of that folder matching it. Rows that
    // name the table itself come before mask rows; of two rows for the same
    // tag name the first counts.
    std::optional<std::vector<xbase::TagDef>> tags_for(const std::string& relative_path) const;

    bool empty() const { return rows_.empty(); }

private:
    struct Row {
        std::string folder;     // lower case, with trailing backslash, "" for the top level
        std::string name;       // lower case file name or wildcard
        bool mask = false;
        xbase::TagDef tag;
    };
    std::vector<Row> rows_;
};

struct RebuildFailure {
    fs::path table;
    std::string reason;
};

struct RebuildReport {
    size_t rebuilt = 0;                    // tables whose index was rebuilt, replaced or removed
    std::vector<RebuildFailure> failures;  // tables that could not be opened exclusively or indexed
    // Catalogue tags left out because their key or FOR expression does not
    // fit the table as it is (a field that only a later release structure
    // has): "table: tag: reason". The table gets its other tags; when none
    // fits, it keeps the tags of its existing index.
    std::vector<std::string> skipped_tags;
};

// Rebuilds the indexes below `directory`. Without `table_or_mask` every
// table (*.dbf) of the directory and of its sub-folders, hidden ones aside,
// and, when `skip_sensor_tables` is set, except those in the sensor folder
// `cgms\`. `table_or_mask` ("verlauf.dbf", "em\myform.dbf", "cgms\*.dbf";
// ".dbf" is added when it has no extension) restricts the rebuild to the
// tables it names: they are rebuilt even inside `cgms\`, since naming them
// asks for them. A table that fails does not stop the others; it is listed
// in the report.
RebuildReport rebuild_indexes(const fs::path& directory, const IndexCatalog& catalog,
                              const std::optional<std::string>& table_or_mask, bool skip_sensor_tables);

}  // namespace server
