// How many records this process has changed, appended and marked deleted,
// over every table, counted where the engine writes a record. A bulk
// operation on a whole table (append_from, copy_to, pack, a structure
// change) writes no record one by one and counts nothing there; it counts
// as a replacement of that table's files (TableWrites below).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

namespace xbase {

struct ChangeCounts {
    uint64_t changed = 0;
    uint64_t appended = 0;
    uint64_t deleted = 0;

    ChangeCounts operator-(const ChangeCounts& earlier) const {
        return {changed - earlier.changed, appended - earlier.appended, deleted - earlier.deleted};
    }
    bool operator==(const ChangeCounts&) const = default;
};

// The counts so far.
ChangeCounts change_counts();

// How often this process replaced a table's files (a rewrite, a pack, a
// structure change, a copy onto it, a create over it) and wrote its index
// file, by the table's path as the engine was given it, made absolute.
struct TableWrites {
    uint64_t replacements = 0;
    uint64_t index_writes = 0;
    bool operator==(const TableWrites&) const = default;
};

// The counts of one table (zero for a table not written).
TableWrites table_writes(const std::filesystem::path& dbf);
// Every table written so far.
std::map<std::filesystem::path, TableWrites> all_table_writes();

namespace detail {
// Called by the engine's record writes.
void count_write(bool deleted_now, bool deleted_before);
void count_append();
// Called where a table's files are replaced and where an index file is
// written on its own (the path of the .dbf, or of the .cdx).
void count_replacement(const std::filesystem::path& dbf);
void count_index_write(const std::filesystem::path& cdx);
}  // namespace detail

}  // namespace xbase
