// Orders: a table handle's view of one tag, kept by the table's IndexSet.
#include "xbase/error.h"
#include "xbase/field_codec.h"
#include "xbase/index.h"
#include "xbase/index_set.h"
#include "xbase/record_mapper.h"
#include "xbase/table.h"
#include "xbase/table_file_impl.h"

namespace xbase {

Order::Order(Table& table, std::string tag) : table_(table.shared_view()), tag_(std::move(tag)) {
    table_->file().indexes().tag(tag_);   // NoSuchTag now rather than at the first seek
}

namespace {

IndexSet& set_of(const std::shared_ptr<Table>& t) { return t->file().indexes(); }
// The cast is unchecked and relies on the file behind an open Table being a TableFileImpl.
TableFileImpl& impl_of(const Table& t) { return static_cast<TableFileImpl&>(t.file()); }

// `where` is the file that lacks the field and `table` the one that owns the tag; they differ when
// the key is taken from another table's record.
[[noreturn]] void missing_key_field(const fs::path& where, const FieldLayout& f, const std::string& tag,
                                    const fs::path& table) {
    throw Error(ErrorKind::NoSuchField, where,
                "no field " + f.def.name + " for the key of index tag " + tag + " of " + table.filename().string());
}

}  // namespace

const TagInfo& Order::info() const { return set_of(table_).tag(tag_); }
std::string Order::key_of(uint32_t recno) const { return set_of(table_).key_of(tag_, recno); }
std::optional<uint32_t> Order::seek(const Value& key) const { return set_of(table_).seek(tag_, key, false); }
std::optional<uint32_t> Order::seek_soft(const Value& key) const { return set_of(table_).seek(tag_, key, true); }
std::vector<uint32_t> Order::matching(const Value& key) const { return set_of(table_).matching(tag_, key); }
std::vector<uint32_t> Order::recnos() const { return set_of(table_).walk(tag_); }

// The flags of edge() and neighbour() run opposite ways here: true means the last record for
// edge() but the following one for neighbour().
std::optional<uint32_t> Order::first() const { return set_of(table_).edge(tag_, false); }
std::optional<uint32_t> Order::last() const { return set_of(table_).edge(tag_, true); }
std::optional<uint32_t> Order::next(uint32_t recno) const { return set_of(table_).neighbour(tag_, recno, true); }
std::optional<uint32_t> Order::prev(uint32_t recno) const { return set_of(table_).neighbour(tag_, recno, false); }

// A record image in this table's layout holding only the fields the key
// reads, filled from the other record by name, then keyed by the tag.
std::string Order::key_from(const Record& other) const {
    TableFileImpl& t = impl_of(*table_);
    TableFileImpl& o = impl_of(other.table());
    const DbfHeader& h = t.header();
    std::string image = blank_record(h);
    // Copied, because a record view holds only until the next call on its table, and the loop
    // below calls decode() on that table.
    std::string source(o.record_view(other.recno()));
    for (size_t i : set_of(table_).key_fields(tag_)) {
        const FieldLayout& f = h.fields[i];
        // Fields are paired by name, so their positions, types and lengths may differ between the
        // two tables. A field the key does not read is never looked up and may be absent from the
        // other table.
        auto j = o.find_field(f.def.name);
        if (!j) missing_key_field(o.path(), f, tag_, t.path());
        // The value is carried from the source's field definition and code page to this table's
        // before it is encoded.
        Value v = carry_value(o.decode(source, *j), o.header().fields[*j].def, o.code_page(), f.def, t.code_page());
        encode_field(image, h, f, v, nullptr, t.path());
    }
    // The key is computed from a full record image in this table's layout, so the tag's expression
    // finds its fields at their usual offsets; the rest of the image stays blank.
    return set_of(table_).key_of_image(tag_, image);
}

// Works like the overload above, but the values are encoded as given, with no step between code
// pages or field types.
std::string Order::key_from(const NamedValues& values) const {
    TableFileImpl& t = impl_of(*table_);
    const DbfHeader& h = t.header();
    std::string image = blank_record(h);
    for (size_t i : set_of(table_).key_fields(tag_)) {
        const FieldLayout& f = h.fields[i];
        const Value* v = nullptr;
        // The loop runs to the end, so the last of several equal names wins: ID=1 followed by ID=2
        // gives a key for 2. Names the key does not read are ignored.
        for (const auto& [name, value] : values)
            if (same_name(name, f.def.name)) v = &value;
        if (!v) missing_key_field(t.path(), f, tag_, t.path());
        encode_field(image, h, f, *v, nullptr, t.path());
    }
    return set_of(table_).key_of_image(tag_, image);
}

// Passes "not found" through: an empty record number gives an empty result, so the find methods
// need no check of their own.
std::optional<Record> Order::record_of(std::optional<uint32_t> recno) const {
    if (!recno) return std::nullopt;
    return Record(table_, *recno);
}

std::optional<Record> Order::find(const Record& other) const {
    return record_of(set_of(table_).seek_key(tag_, key_from(other)));
}

std::optional<Record> Order::find(const NamedValues& values) const {
    return record_of(set_of(table_).seek_key(tag_, key_from(values)));
}

std::optional<Record> Order::find_key(const Value& key) const { return record_of(seek(key)); }

OrderRange Order::equal_range(const Record& other) const {
    return OrderRange(table_, set_of(table_).matching_key(tag_, key_from(other)));
}

OrderRange Order::equal_range(const NamedValues& values) const {
    return OrderRange(table_, set_of(table_).matching_key(tag_, key_from(values)));
}

// matching() returns the whole list of record numbers before the range is made, so a large group
// of equal keys is collected up front.
OrderRange Order::equal_range_key(const Value& key) const { return OrderRange(table_, matching(key)); }

}  // namespace xbase
