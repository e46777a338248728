// Compound index tags: what a tag is made of, and the orders built on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/value.h"

namespace xbase {

// A tag as it is declared: the definition an index is built from.
struct TagDef {
    std::string name;            // up to 10 characters; stored upper case
    std::string expression;      // key expression, e.g. "STR(PAT_NR,6)+DTOS(AUF_DAT)"
    std::string for_expression;  // empty: every record
    bool descending = false;
    bool unique = false;
    bool candidate = false;      // unique, and refused duplicates in the application
    bool operator==(const TagDef&) const = default;
};

// A tag as found in an index file.
struct TagInfo {
    TagDef def;
    char key_type = 'C';         // C, N, D, T, L
    uint16_t key_length = 0;
    uint8_t options = 0;         // option byte as stored
};

// Parses the clause that follows "TAG name" in xBase's INDEX command:
// "DESC", "ASCENDING", "UNIQUE", "CANDIDATE", "FOR <expression>", keywords in
// any case, abbreviated to four letters or more. Throws Error(BadExpression).
TagDef parse_tag_clause(std::string name, std::string expression, const std::string& clause);

// A key or FOR expression with fields renamed (old name -> new name): whole
// names only, compared without regard to case; text in quotes or brackets
// stays as it is.
std::string renamed_expression(const std::string& expression,
                               const std::vector<std::pair<std::string, std::string>>& renames);

// Reads the tags that a .cdx declares (Error DamagedIndex when unreadable).
std::vector<TagInfo> read_cdx_tags(const std::filesystem::path& cdx);

// The records of one key in tag order: for (Record r : order.equal_range(visit)).
// The range holds the records that matched when it was made, so a loop may
// change their keys (or delete them) without losing its place.
class OrderRange {
public:
    class iterator {
    public:
        iterator(const OrderRange* range, size_t i) : range_(range), i_(i) {}
        Record operator*() const { return Record(range_->table_, range_->recnos_[i_]); }
        iterator& operator++() { ++i_; return *this; }
        bool operator!=(const iterator& other) const { return i_ != other.i_; }
        bool operator==(const iterator& other) const { return i_ == other.i_; }
    private:
        const OrderRange* range_;
        size_t i_;
    };
    OrderRange(std::shared_ptr<Table> table, std::vector<uint32_t> recnos)
        : table_(std::move(table)), recnos_(std::move(recnos)) {}
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, recnos_.size()); }
    size_t size() const { return recnos_.size(); }
    bool empty() const { return recnos_.empty(); }
    const std::vector<uint32_t>& recnos() const { return recnos_; }

private:
    std::shared_ptr<Table> table_;
    std::vector<uint32_t> recnos_;
};

// One tag's order over a table: seeks and ordered walks. Stays right while
// the table changes through any handle of this process. Like a Record it
// holds the table's shared state, so it stays valid when its Table handle is
// moved, until that handle is closed.
//
// Seeks find records marked as deleted like any other (xBase's SEEK with
// SET DELETED OFF); Record::deleted() tells them apart.
class Order {
public:
    Order(Table& table, std::string tag);

    const TagInfo& info() const;
    // Key of a record as the tag computes it (encoded bytes compare like the tag sorts).
    std::string key_of(uint32_t recno) const;

    // Exact seek: first record (in tag order) whose key equals `key`. A
    // character key shorter than the tag's keys matches every key that begins
    // with it (xBase's SEEK without SET EXACT).
    std::optional<uint32_t> seek(const Value& key) const;
    // Soft seek: first record whose key is not less than `key`.
    std::optional<uint32_t> seek_soft(const Value& key) const;
    // Every record whose key matches `key` as seek() matches it, in tag order.
    std::vector<uint32_t> matching(const Value& key) const;

    // Seeks by the tag's own key expression evaluated on a record of another
    // table (or of this one): the fields the expression names are taken from
    // `other` by name and converted into this table's fields as append_from
    // converts them, so a tag STR(pat_nr,6)+DTOS(auf_dat) is found from a
    // visit whatever width or type its pat_nr has. The key is matched whole.
    // Throws NoSuchField when `other` lacks a field the key needs.
    std::optional<Record> find(const Record& other) const;
    // The same on named values (stored into this table's fields as
    // Record::set stores them); every field the key names must be given.
    std::optional<Record> find(const NamedValues& values) const;
    // A key value, matched as seek() matches it (a shorter text: by prefix).
    std::optional<Record> find_key(const Value& key) const;
    // Every record of that key, in tag order.
    OrderRange equal_range(const Record& other) const;
    OrderRange equal_range(const NamedValues& values) const;
    OrderRange equal_range_key(const Value& key) const;

    // The whole order, first to last (descending tags from their highest key).
    std::vector<uint32_t> recnos() const;
    std::optional<uint32_t> first() const;
    std::optional<uint32_t> last() const;
    std::optional<uint32_t> next(uint32_t recno) const;   // following record in tag order
    std::optional<uint32_t> prev(uint32_t recno) const;

private:
    // The tag's key for the fields of `other` / for `values`.
    std::string key_from(const Record& other) const;
    std::string key_from(const NamedValues& values) const;
    std::optional<Record> record_of(std::optional<uint32_t> recno) const;

    std::shared_ptr<Table> table_;
    std::string tag_;
};

}  // namespace xbase
