// Appends many new records to one table, their fields given by position:
// the bulk load of a conversion that writes a whole set of new rows.
//
// Each record starts as a blank one (autoincrement fields counted on, as
// Table::append fills them), takes its values encoded as Table::append
// encodes them, and is appended (buffered like every append). The table's
// index is not told record by record but once, when the appender finishes:
// it is then rebuilt from the records, as after append_from. Until then the
// table's orders do not show the new records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xbase/table.h"

namespace xbase {

class TableFileImpl;

class RowAppender {
public:
    explicit RowAppender(Table& table);
    // Finishes (errors are not reported from here: call finish()).
    ~RowAppender();
    RowAppender(const RowAppender&) = delete;
    RowAppender& operator=(const RowAppender&) = delete;

    // A field of the record being built (position as in Table::fields()).
    // Throws InvalidArgument when the value cannot be stored there; the
    // record's other fields keep what they were given.
    void set(size_t field, const Value& value);
    // Appends the record built so far and starts the next one blank.
    // Returns the new record's number.
    uint32_t append();
    // Writes the appended records and has the index rebuilt once.
    void finish();

private:
    TableFileImpl& file() const;   // throws once the table's handle is closed

    std::shared_ptr<Table> table_;   // a view that follows the handle
    std::vector<std::pair<size_t, bool>> autoinc_;   // autoincrement fields: given a value for this record
    std::string blank_;
    std::string record_;
    bool appended_ = false;
    bool finished_ = false;
};

}  // namespace xbase
