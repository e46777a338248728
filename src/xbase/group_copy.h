// Splitting one table into many new tables: each group of its records
// becomes a table of its own, with its index, all written from memory in few
// passes over the source.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "xbase/index.h"
#include "xbase/table.h"

namespace xbase {

// What the new tables of a split look like and how they reach their place.
struct GroupTables {
    // Fields, header and memo block size of the new tables; none: the
    // source's. Fields are filled by name as APPEND FROM fills them.
    const Table* structure = nullptr;
    // Their index; tags that do not compute on the structure are left out,
    // as Table::fitting_tags leaves them. None: the new tables get no index file.
    std::vector<TagDef> tags;
};

// Writes each group of `source`'s records (record numbers ascending, deleted
// marks kept) as a new table at the group's path, which no table uses yet:
// memo and index first, the .dbf last. Nothing is flushed; the caller makes
// the tables durable at once (Table::sync_folder) before it relies on them.
// The source is read in physical order once per batch of groups. `fertig`,
// when given, is told how many groups are written.
void copy_groups(Table& source, const Table::RecordGroups& groups, const GroupTables& form,
                 const std::function<void(size_t)>& fertig = {});

}  // namespace xbase
