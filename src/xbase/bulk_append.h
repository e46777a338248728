// Many records appended to one table in one go: the bulk load of a step
// that writes thousands of new records. Each record starts blank
// (autoincrement fields count on, as Table::append fills them), takes its
// values by field position, encoded as Table::append encodes them, and,
// where the appender was given a source table, the bytes of the carried
// fields of a source record as they are stored there.
//
// Table::append keeps the index current record by record (the keys of each
// new record computed, remembered, and computed again when the index is
// written); here the records go into the table as they come and the table's
// index is built once from all its records when it is next written, at its
// close at the latest. The index file ends up the same: the fresh, complete
// build of the records.
//
// Meant for a step that reads none of the target's orders meanwhile: an
// order read while the appender is busy does not see the records appended
// after the read (the index is right again once the appender is finished).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/table.h"

namespace xbase {

class TableFileImpl;

class BulkAppend {
public:
    explicit BulkAppend(Table& target);
    // `carried`: names of fields that the new records take from a record of
    // `source` as they are stored there. A name that one of the tables
    // lacks is passed over.
    BulkAppend(Table& target, const Table& source, const std::vector<std::string_view>& carried);
    // Finishes (errors are not reported from here: call finish()).
    ~BulkAppend();
    BulkAppend(const BulkAppend&) = delete;
    BulkAppend& operator=(const BulkAppend&) = delete;

    // Whether every carried field that both tables have is stored alike in
    // both (type, width, decimals, binary, code page; neither nullable,
    // variable length, memo nor autoincrement in the target). Only then are
    // its bytes the value: an append from a source record refuses otherwise.
    bool bytes_carry() const { return unlike_.empty(); }

    // A field of the record being built (position as in Table::fields()).
    // Throws InvalidArgument when the value cannot be stored there; the
    // record's other fields keep what they were given. A value given for
    // an autoincrement field stands over its count.
    void set(size_t field, const Value& value);
    // Appends the record built so far and starts the next one blank.
    // Returns the new record's number.
    uint32_t append();
    // Appends a record of `values` (by field position) with the carried
    // fields of `source` over them.
    uint32_t append(const Record& source, const std::vector<std::pair<size_t, Value>>& values);

    // The target's index is to be built from the records (also done by the
    // destructor). Appends are refused afterwards.
    void finish();

private:
    TableFileImpl& file() const;   // throws once the target's handle is closed
    void start_blank();             // the next record starts as a blank one

    std::shared_ptr<Table> target_;   // a view that follows the handle
    std::vector<std::pair<size_t, size_t>> carried_;   // source field, target field
    std::vector<std::string> unlike_;
    std::vector<std::pair<size_t, bool>> autoinc_;   // autoincrement fields: given a value for this record
    std::string blank_;
    std::string record_;
    bool appended_ = false;
    bool finished_ = false;
};

}  // namespace xbase
