// Compound index tags: what a tag is made of, and the orders built on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "xbase/value.h"

namespace xbase {

class Table;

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

// Reads the tags that a .cdx declares (Error DamagedIndex when unreadable).
std::vector<TagInfo> read_cdx_tags(const std::filesystem::path& cdx);

// One tag's order over a table: seeks and ordered walks. Stays right while
// the table changes through any handle of this process.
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

    // The whole order, first to last (descending tags from their highest key).
    std::vector<uint32_t> recnos() const;
    std::optional<uint32_t> first() const;
    std::optional<uint32_t> last() const;
    std::optional<uint32_t> next(uint32_t recno) const;   // following record in tag order
    std::optional<uint32_t> prev(uint32_t recno) const;

private:
    Table* table_;
    std::string tag_;
};

}  // namespace xbase
