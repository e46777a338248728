#include "xbase/bulk_append.h"

#include <cstring>

#include "xbase/change_counts.h"
#include "xbase/error.h"
#include "xbase/field_codec.h"
#include "xbase/table_file_impl.h"

namespace xbase {

namespace {

TableFileImpl& impl(TableFile& f) { return static_cast<TableFileImpl&>(f); }

// A date into a date field without null flag, as the field codec stores it
// ("YYYYMMDD", blanks for the empty date), without making a text first.
bool put_date(std::string& record, const FieldLayout& f, const Value& value) {
    if (f.def.type != ftype::Date || f.null_bit >= 0 || value.kind() != Value::Kind::Date) return false;
    const Date date = value.date();
    char* d = &record[f.offset];
    if (date.empty()) {
        std::memset(d, ' ', 8);
        return true;
    }
    const int y = date.year(), m = date.month(), t = date.day();
    if (y < 0 || y > 9999) return false;
    const int ziffern[] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, t / 10, t % 10};
    for (int i = 0; i < 8; ++i) d[i] = static_cast<char>('0' + ziffern[i]);
    return true;
}

}  // namespace

BulkAppend::BulkAppend(Table& target) : target_(target.shared_view()) {
    const DbfHeader& h = file().header();
    blank_ = blank_record(h);
    for (size_t i = 0; i < h.fields.size(); ++i)
        if (h.fields[i].def.autoinc) autoinc_.push_back({i, false});
    start_blank();
}

BulkAppend::BulkAppend(Table& target, const Table& source, const std::vector<std::string_view>& carried)
    : BulkAppend(target) {
    auto fields = target.fields_carried_from(source, carried);
    carried_ = std::move(fields.alike);
    unlike_ = std::move(fields.unlike);
}

BulkAppend::~BulkAppend() {
    try {
        finish();
    } catch (...) {
        // The index was marked for a build at the first append already; this
        // second mark only matters after an order was read meanwhile.
    }
}

TableFileImpl& BulkAppend::file() const { return impl(target_->file()); }

void BulkAppend::set(size_t field, const Value& value) {
    TableFileImpl& t = file();
    const DbfHeader& h = t.header();
    if (field >= h.fields.size())
        throw Error(ErrorKind::NoSuchField, t.path(), "no field number " + std::to_string(field + 1));
    if (!put_date(record_, h.fields[field], value))
        encode_field(record_, h, h.fields[field], value, t.memo(), t.path());
    for (auto& [i, given] : autoinc_)
        if (i == field) given = true;
}

uint32_t BulkAppend::append() {
    TableFileImpl& t = file();
    if (finished_) throw Error(ErrorKind::InvalidArgument, t.path(), "the bulk append is finished");
    // Before the first record goes in: from here on the index is built from
    // the records, whatever happens to this appender.
    if (!appended_) t.indexes().all_changed();
    appended_ = true;
    // As Table::append: every autoincrement field counts on; a value given
    // for one stands over its count.
    const DbfHeader& h = t.header();
    for (const auto& [i, given] : autoinc_) {
        const Value next(static_cast<double>(t.next_autoinc(i)));
        if (!given) encode_field(record_, h, h.fields[i], next, nullptr, t.path());
    }
    const uint32_t recno = t.append_record(record_, false);
    detail::count_append();
    start_blank();
    return recno;
}

void BulkAppend::start_blank() {
    record_ = blank_;
    for (auto& a : autoinc_) a.second = false;
}

uint32_t BulkAppend::append(const Record& source, const FieldValues& values) {
    TableFileImpl& t = file();
    if (!unlike_.empty())
        throw Error(ErrorKind::InvalidArgument, t.path(), "field " + unlike_.front() + " is not stored alike in " +
                                                              source.table().path().string());
    try {
        for (const auto& [i, v] : values) set(i, v);
    } catch (...) {
        start_blank();   // nothing of a refused record stays for the next one
        throw;
    }
    const std::string_view from = impl(source.table().file()).record_view(source.recno());
    const auto& von = impl(source.table().file()).layout();
    const auto& nach = t.header().fields;
    for (const auto& [i, j] : carried_) std::memcpy(&record_[nach[j].offset], from.data() + von[i].offset, nach[j].def.length);
    return append();
}

void BulkAppend::finish() {
    if (finished_) return;
    finished_ = true;
    if (appended_ && target_->is_open()) file().indexes().all_changed();
}

}  // namespace xbase
