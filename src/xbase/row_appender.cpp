/*
 * Loads many rows through one record buffer: set() encodes values into it, and append() adds the
 * autoincrement counts, hands the bytes to the table and resets the buffer to blank. Index work is
 * put off until finish(), which must come last, since append() throws after it.
 */
#include "xbase/row_appender.h"

#include <algorithm>
#include <cstring>

#include "xbase/change_counts.h"
#include "xbase/field_codec.h"
#include "xbase/table_file_impl.h"

namespace xbase {

RowAppender::RowAppender(Table& table) : table_(table.shared_view()) {
    const DbfHeader& h = file().header();
    blank_ = blank_record(h);
    record_ = blank_;
    for (size_t i = 0; i < h.fields.size(); ++i)
        if (h.fields[i].def.autoinc) autoinc_.push_back({i, false});
}

// An exception leaving a destructor would end the program, so errors are swallowed here.
RowAppender::~RowAppender() {
    try {
        finish();
    } catch (...) {
        // Reported by an explicit finish().
    }
}

TableFileImpl& RowAppender::file() const { return static_cast<TableFileImpl&>(table_->file()); }

namespace {

// A date into a date field without null flag, as the field codec stores it
// ("YYYYMMDD", blanks for the empty date), without making a text first.
bool put_date(std::string& record, const FieldLayout& f, const Value& value) {
    // Returning false leaves the record untouched and hands the value to the general encoder,
    // which also deals with nulls, other value types and years that do not fit four digits.
    if (f.def.type != ftype::Date || f.null_bit >= 0 || value.kind() != Value::Kind::Date) return false;
    const Date date = value.date();
    char* d = &record[f.offset];
    if (date.empty()) {
        std::memset(d, ' ', 8);
        return true;
    }
    const int y = date.year(), m = date.month(), t = date.day();
    if (y < 0 || y > 9999) return false;
    // 7 March 2024 gives the digits 2 0 2 4 0 3 0 7, stored as "20240307".
    const int ziffern[] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, t / 10, t % 10};
    for (int i = 0; i < 8; ++i) d[i] = static_cast<char>('0' + ziffern[i]);
    return true;
}

}  // namespace

void RowAppender::set(size_t field, const Value& value) {
    TableFileImpl& t = file();
    const DbfHeader& h = t.header();
    if (field >= h.fields.size())
        throw Error(ErrorKind::NoSuchField, t.path(), "no field number " + std::to_string(field));
    if (!put_date(record_, h.fields[field], value))
        encode_field(record_, h, h.fields[field], value, t.memo(), t.path());
    // Marked only after the encoding succeeded, so a value that was refused does not suppress the
    // field's count.
    for (auto& [i, given] : autoinc_)
        if (i == field) given = true;
}

uint32_t RowAppender::append() {
    TableFileImpl& t = file();
    if (finished_) throw Error(ErrorKind::InvalidArgument, t.path(), "the appender is finished");
    // As Table::append: every autoincrement field counts on; a value given
    // for one stands over its count.
    const DbfHeader& h = t.header();
    for (auto& [i, given] : autoinc_) {
        const Value next(static_cast<double>(t.next_autoinc(i)));
        if (!given) encode_field(record_, h, h.fields[i], next, nullptr, t.path());
        // The mark holds for one record only; the next one gets its count again unless a value is
        // set.
        given = false;
    }
    const uint32_t recno = t.append_record(record_, false);
    appended_ = true;
    detail::count_append();
    record_ = blank_;
    return recno;
}

void RowAppender::finish() {
    if (finished_) return;
    // Set before the work, so that after a failed commit the destructor does not try again.
    finished_ = true;
    // With nothing appended there is nothing to write or rebuild, and a closed table can no longer
    // be reached.
    if (!appended_ || !table_->is_open()) return;
    file().commit();
    file().indexes().all_changed();
}

}  // namespace xbase
