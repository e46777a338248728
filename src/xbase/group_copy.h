// Splitting one table into many new tables: each group of its records
// becomes a table of its own, with its index, all written from memory in few
// passes over the source.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "xbase/index.h"
#include "xbase/table.h"

namespace xbase {

// The records of one new table while they are in memory, before the table
// is written: read and changed as a table's records are (Record::get, str
// and set give the same values and bytes), thinned out or put in another
// order. Records are counted from 0; fields by their index in the new
// structure.
class GroupRecords {
public:
    virtual size_t size() const = 0;
    virtual bool deleted(size_t i) const = 0;
    virtual Value get(size_t i, size_t field) const = 0;
    virtual std::string str(size_t i, size_t field) const = 0;
    virtual void set(size_t i, size_t field, const Value& v) = 0;
    // Keeps the records `order` (indexes of the records as they are now),
    // in that order.
    virtual void keep(const std::vector<size_t>& order) = 0;

protected:
    ~GroupRecords() = default;
};

// What the new tables of a split look like and how they reach their place.
struct GroupTables {
    // Fields, header and memo block size of the new tables; none: the
    // source's. Fields are filled by name as APPEND FROM fills them.
    const Table* structure = nullptr;
    // Their index; tags that do not compute on the structure are left out,
    // as Table::fitting_tags leaves them. None: the new tables get no index file.
    std::vector<TagDef> tags;
    // Called with each group's records (its index in the groups, its
    // records) once all of them are in memory, before its table is written:
    // may bring them to another form. Called for several groups at once on
    // threads of their own: it may read and change only the records it is
    // given. None: the records stay as they came.
    std::function<void(size_t, GroupRecords&)> finish;
    // Then, on the calling thread and in the order of the groups: whether
    // the group's table, of that many records, is written at all. None:
    // every table is written.
    std::function<bool(size_t, size_t)> keep;
};

// Writes each group of `source`'s records (record numbers ascending, deleted
// marks kept) as a new table at the group's path, which no table uses yet:
// memo and index first, the .dbf last (a group that `form.keep` turns
// down leaves no file); several tables at once on a few threads. Nothing is flushed; the caller makes
// the tables durable at once (Table::sync_folder) before it relies on them.
// The source is read in physical order once per batch of groups. `fertig`,
// when given, is told how many groups are written, about a hundred times
// in all and at the end.
void copy_groups(Table& source, const Table::RecordGroups& groups, const GroupTables& form,
                 const std::function<void(size_t)>& fertig = {});

// The records of `source` not marked deleted, by the whole number in its
// field `field` as Record::integer reads it: numbers ascending, record
// numbers ascending within each. One pass in physical order.
std::map<int64_t, std::vector<uint32_t>> live_records_by_integer(Table& source, size_t field);

}  // namespace xbase
