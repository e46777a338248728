/*
 * Reads fields by number straight from a record's bytes and writes changes back. A caller gets the
 * bytes from bytes() and passes them to the readers, which look up the field through layout() and
 * leave the decoding to the field codec. text() may return a view of the buffer text_, which its
 * calls share. set() goes through Record, while copy() encodes fields into a record image and
 * stores it in one write.
 */
#include "xbase/record_fields.h"

#include <cmath>

#include "xbase/error.h"
#include "xbase/field_codec.h"
#include "xbase/record_mapper.h"
#include "xbase/table_file_impl.h"

namespace xbase {

namespace {

std::string_view without_trailing_blanks(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

}  // namespace

RecordFields::RecordFields(const Table& table)
    : table_(table.shared_view()), t_(static_cast<TableFileImpl&>(table.file())) {}

const FieldLayout& RecordFields::layout(size_t field) const {
    const auto& fields = t_.header().fields;
    // Field numbers count from 0, so the field count itself is already out of range.
    if (field >= fields.size())
        throw Error(ErrorKind::NoSuchField, t_.path(), "no field number " + std::to_string(field));
    return fields[field];
}

bool RecordFields::null(std::string_view record, const FieldLayout& f) const {
    // A negative null_bit marks a field without a null flag, so there is no bit to test.
    return f.null_bit >= 0 && is_null(record, t_.header(), f);
}

std::string_view RecordFields::bytes(uint32_t recno) const { return t_.record_view(recno); }

bool RecordFields::is_blank(std::string_view record, size_t field) const {
    const FieldLayout& f = layout(field);
    // Null is not blank: a null field gives false whatever its bytes hold.
    if (null(record, f)) return false;
    // A memo field is judged by its block reference alone, where 0 means no memo, so the memo file
    // is not read.
    if (f.def.is_memo()) return memo_ref(record, t_.header(), f) == 0;
    return xbase::is_blank(record, f);
}

bool RecordFields::is_empty(std::string_view record, size_t field) const {
    return field_is_empty(record, t_.header(), layout(field), t_.memo(), t_.path());
}

std::string_view RecordFields::text(std::string_view record, size_t field) const {
    const FieldLayout& f = layout(field);
    // A character field that is not null is returned as a view into `record`, without a copy.
    // Anything else is decoded into text_, and that view holds only until text() next fills the
    // buffer.
    if (f.def.type == ftype::Character && !null(record, f))
        return without_trailing_blanks(record.substr(f.offset, f.def.length));
    text_ = field_text(record, t_.header(), f, t_.memo(), t_.path());
    return without_trailing_blanks(text_);
}

double RecordFields::number(std::string_view record, size_t field) const {
    return decode_field_number(record, t_.header(), layout(field), t_.memo(), t_.path());
}

int64_t RecordFields::integer(std::string_view record, size_t field) const {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The value passes through a
    // double, so whole numbers beyond 2^53 may lose digits.
    return static_cast<int64_t>(std::llround(number(record, field)));
}

Date RecordFields::date(std::string_view record, size_t field) const {
    return decode_field_date(record, t_.header(), layout(field), t_.memo(), t_.path());
}

DateTime RecordFields::datetime(std::string_view record, size_t field) const {
    return decode_field_datetime(record, t_.header(), layout(field), t_.memo(), t_.path());
}

bool RecordFields::logical(std::string_view record, size_t field) const {
    return decode_field_logical(record, t_.header(), layout(field), t_.memo(), t_.path());
}

void RecordFields::set(uint32_t recno, const Values& values) {
    if (!values.empty()) Record(table_, recno).set(values);
}

// Each pair names the source field first and the target field second. Copying stops at the first
// value that does not fit, and the result tells how far it got: if the third of five pairs fails,
// the first two are stored and 2 is returned.
size_t RecordFields::copy(uint32_t recno, const Record& source, const Pairs& fields) {
    auto& s = static_cast<TableFileImpl&>(source.table().file());
    // Both records are copied, as later calls on the tables may end the views, and source and
    // target may be the same table.
    const std::string from(s.record_view(source.recno()));
    std::string rec(t_.record_view(recno));
    size_t copied = 0;
    for (const auto& [i, j] : fields) {
        if (i >= s.header().fields.size())
            throw Error(ErrorKind::NoSuchField, s.path(), "no field number " + std::to_string(i));
        const FieldLayout& von = s.header().fields[i];
        const FieldLayout& nach = layout(j);
        const Value v = s.decode(from, i);
        const Value c = carry_value(v, von.def, s.code_page(), nach.def, t_.code_page());
        if (!fits(c, v, nach.def)) break;
        // Encoding may have changed part of the image before it throws, so the earlier state is
        // put back.
        const std::string before = rec;
        try {
            encode_field(rec, t_.header(), nach, c, t_.memo(), t_.path());
        } catch (const Error& e) {
            // Only InvalidArgument counts as a value that does not fit; other errors, such as a
            // failed write, go to the caller before the record is stored.
            if (e.kind() != ErrorKind::InvalidArgument) throw;
            rec = before;
            break;
        }
        ++copied;
    }
    if (copied > 0) t_.write_record(recno, rec);
    return copied;
}

}  // namespace xbase
