// Many records appended to one table in one go, each made from a record of
// another table: some fields copied as they are stored, others set to
// values. Table::append keeps the index current record by record (the keys
// of each new record computed, remembered, and computed again when the
// index is written); here the records go into the table as they come and
// the table's index is built once from all its records when it is next
// written, at its close at the latest. The index file ends up the same:
// the fresh, complete build of the records.
//
// Meant for a step that adds thousands of records and reads none of the
// target's orders meanwhile: an order read while the appender is busy does
// not see the records appended after the read (the index is right again
// once the appender is finished).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/table.h"

namespace xbase {

class BulkAppend {
public:
    // `carried`: names of fields that the new records take from the source
    // record as they are stored there. A name that one of the tables lacks
    // is passed over.
    BulkAppend(Table& target, const Table& source, const std::vector<std::string_view>& carried);
    ~BulkAppend();
    BulkAppend(const BulkAppend&) = delete;
    BulkAppend& operator=(const BulkAppend&) = delete;

    // Whether every carried field that both tables have is stored alike in
    // both (type, width, decimals, binary, code page; neither nullable,
    // variable length, memo nor autoincrement in the target). Only then are
    // its bytes the value: append() refuses otherwise.
    bool bytes_carry() const { return unlike_.empty(); }

    // A new record: the carried fields of `source` as stored, `values` by
    // field position of the target over a blank record (autoincrement
    // fields count on). Returns its record number.
    uint32_t append(const Record& source, const std::vector<std::pair<size_t, Value>>& values);

    // The target's index is to be built from the records (also done by
    // the destructor).
    void finish();

private:
    Table& target_;
    std::vector<std::pair<size_t, size_t>> carried_;   // source field, target field
    std::vector<std::string> unlike_;
    std::vector<size_t> counted_;   // autoincrement fields of the target
    std::string blank_;
    bool appended_ = false;
};

}  // namespace xbase
