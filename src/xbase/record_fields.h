// Field access for a walk over every record of a table: the fields are
// taken by position, read straight from the record's stored bytes (no name
// lookup, no Value for a text, a blank test, a number or a date), and
// several fields of a record are written by position in one write. Each
// read gives what the Record accessor of the same name gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/date.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace xbase {

class TableFileImpl;
struct FieldLayout;

class RecordFields {
public:
    // The table must stay open while the object is used.
    explicit RecordFields(const Table& table);

    // The stored bytes of a record, changes not yet written included. They
    // stay valid until the next call on the table (any record read or
    // write through it or through a Record).
    std::string_view bytes(uint32_t recno) const;
    static bool deleted(std::string_view record) { return !record.empty() && record[0] == '*'; }

    // As Record::is_blank, is_empty, text, number, integer, date and
    // logical. The view text gives stays valid until its next call on this
    // object.
    bool is_blank(std::string_view record, size_t field) const;
    bool is_empty(std::string_view record, size_t field) const;
    std::string_view text(std::string_view record, size_t field) const;
    double number(std::string_view record, size_t field) const;
    int64_t integer(std::string_view record, size_t field) const;
    Date date(std::string_view record, size_t field) const;
    DateTime datetime(std::string_view record, size_t field) const;   // as Record::datetime
    bool logical(std::string_view record, size_t field) const;

    // As Record::set with the fields given by position: one write of the
    // record, none when nothing changes.
    using Values = FieldValues;
    void set(uint32_t recno, const Values& values);

    // Copies fields of a record of another table into a record, each as
    // Record::copy_from copies it (the value carried over to the field's
    // type and code page): (field of `source`, field) pairs in order, in one
    // write. The first field that does not take its value ends the copy,
    // the fields before it are written. Gives the number copied.
    using Pairs = std::vector<std::pair<size_t, size_t>>;
    size_t copy(uint32_t recno, const Record& source, const Pairs& fields);

private:
    const FieldLayout& layout(size_t field) const;
    bool null(std::string_view record, const FieldLayout& f) const;

    std::shared_ptr<Table> table_;   // for writes, as a Record makes them
    TableFileImpl& t_;
    mutable std::string text_;   // a text that is not stored as it reads
};

}  // namespace xbase
