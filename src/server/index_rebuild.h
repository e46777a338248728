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
    // Tables with tags to write that could not be opened or indexed.
    std::vector<RebuildFailure> failures;
    // Tables passed over because their header (or the memo file it needs)
    // cannot be read: nothing can be written for them.
    std::vector<RebuildFailure> unreadable;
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
// asks for them. What a table gets is decided from the catalogue and the
// table's header before anything is opened exclusively: a table that gets
// no tags (no catalogue row that fits it, no index file) is passed over
// without being opened, so a table in use elsewhere is no failure when there
// is nothing to write for it; a table whose header cannot be read is passed
// over (listed in `unreadable`). A table with tags to write that
// cannot be opened or indexed does not stop the others; it is listed in the
// report.
RebuildReport rebuild_indexes(const fs::path& directory, const IndexCatalog& catalog,
                              const std::optional<std::string>& table_or_mask, bool skip_sensor_tables);

}  // namespace server
