#include "xbase/bulk_append.h"

#include <cstring>

#include "xbase/change_counts.h"
#include "xbase/error.h"
#include "xbase/field_codec.h"
#include "xbase/table_file_impl.h"

namespace xbase {

namespace {

TableFileImpl& impl(TableFile& f) { return static_cast<TableFileImpl&>(f); }

bool stored_alike(const FieldLayout& from, const FieldLayout& to) {
    return from.def.type == to.def.type && from.def.length == to.def.length && from.def.decimals == to.def.decimals &&
           from.def.binary == to.def.binary && !from.def.is_memo() && from.null_bit < 0 && to.null_bit < 0 &&
           from.varlen_bit < 0 && to.varlen_bit < 0 && !to.def.autoinc;
}

}  // namespace

BulkAppend::BulkAppend(Table& target, const Table& source, const std::vector<std::string_view>& carried)
    : target_(target) {
    TableFileImpl& t = impl(target.file());
    TableFileImpl& s = impl(source.file());
    const bool same_code_page = t.code_page() == s.code_page();
    for (std::string_view name : carried) {
        const auto from = s.find_field(name), to = t.find_field(name);
        if (!from || !to) continue;
        if (same_code_page && stored_alike(s.layout()[*from], t.layout()[*to])) carried_.emplace_back(*from, *to);
        else unlike_.emplace_back(name);
    }
    blank_ = blank_record(t.header());
    for (size_t i = 0; i < t.layout().size(); ++i)
        if (t.layout()[i].def.autoinc) counted_.push_back(i);
}

BulkAppend::~BulkAppend() {
    try {
        finish();
    } catch (...) {
        // The index was marked for a build at the first append already; this
        // second mark only matters after an order was read meanwhile.
    }
}

uint32_t BulkAppend::append(const Record& source, const std::vector<std::pair<size_t, Value>>& values) {
    TableFileImpl& t = impl(target_.file());
    if (!unlike_.empty())
        throw Error(ErrorKind::InvalidArgument, t.path(), "field " + unlike_.front() + " is not stored alike in " +
                                                              source.table().path().string());
    const DbfHeader& h = t.header();
    // Before the first record goes in: from here on the index is built from
    // the records, whatever happens to this appender.
    if (!appended_) t.indexes().all_changed();
    appended_ = true;
    std::string rec = blank_;
    for (size_t i : counted_)
        encode_field(rec, h, h.fields[i], Value(static_cast<double>(t.next_autoinc(i))), nullptr, t.path());
    for (const auto& [i, v] : values) {
        if (i >= h.fields.size()) throw Error(ErrorKind::NoSuchField, t.path(), "no field " + std::to_string(i + 1));
        encode_field(rec, h, h.fields[i], v, t.memo(), t.path());
    }
    TableFileImpl& s = impl(source.table().file());
    const std::string_view from = s.record_view(source.recno());
    for (const auto& [i, j] : carried_) {
        const FieldLayout& von = s.layout()[i];
        const FieldLayout& nach = h.fields[j];
        std::memcpy(&rec[nach.offset], from.data() + von.offset, nach.def.length);
    }
    const uint32_t recno = t.append_record(rec, false);
    detail::count_append();
    return recno;
}

void BulkAppend::finish() {
    if (!appended_) return;
    appended_ = false;
    impl(target_.file()).indexes().all_changed();
}

}  // namespace xbase
