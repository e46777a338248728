// Orders: a table handle's view of one tag, kept by the table's IndexSet.
#include "xbase/index.h"
#include "xbase/index_set.h"
#include "xbase/table.h"
#include "xbase/table_file.h"

namespace xbase {

Order::Order(Table& table, std::string tag) : table_(&table), tag_(std::move(tag)) {
    table_->file().indexes().tag(tag_);   // NoSuchTag now rather than at the first seek
}

namespace {
IndexSet& set_of(const Table* t) { return t->file().indexes(); }
}  // namespace

const TagInfo& Order::info() const { return set_of(table_).tag(tag_); }
std::string Order::key_of(uint32_t recno) const { return set_of(table_).key_of(tag_, recno); }
std::optional<uint32_t> Order::seek(const Value& key) const { return set_of(table_).seek(tag_, key, false); }
std::optional<uint32_t> Order::seek_soft(const Value& key) const { return set_of(table_).seek(tag_, key, true); }
std::vector<uint32_t> Order::matching(const Value& key) const { return set_of(table_).matching(tag_, key); }
std::vector<uint32_t> Order::recnos() const { return set_of(table_).walk(tag_); }

std::optional<uint32_t> Order::first() const { return set_of(table_).edge(tag_, false); }
std::optional<uint32_t> Order::last() const { return set_of(table_).edge(tag_, true); }
std::optional<uint32_t> Order::next(uint32_t recno) const { return set_of(table_).neighbour(tag_, recno, true); }
std::optional<uint32_t> Order::prev(uint32_t recno) const { return set_of(table_).neighbour(tag_, recno, false); }

}  // namespace xbase
