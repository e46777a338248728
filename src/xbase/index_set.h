// Internal: the indexes of one open table (its structural .cdx), kept by the
// TableFile. The table code tells it about every change; it keeps the loaded
// orders right and leaves a .cdx that matches the records when the last
// handle closes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/index.h"

namespace xbase {

class TableFile;

class IndexSet {
public:
    // `cdx` is the structural index path (table name with .cdx); it may not
    // exist. Nothing is read until an order or the tag list is asked for.
    static std::unique_ptr<IndexSet> create(TableFile& file, std::filesystem::path cdx);
    virtual ~IndexSet() = default;

    virtual bool has_index() const = 0;                 // a .cdx belongs to the table
    virtual std::vector<TagInfo> tags() = 0;

    // Notifications from the table code. `before`/`after` are whole record
    // bytes (deletion flag first).
    virtual void record_changed(uint32_t recno, std::string_view before, std::string_view after) = 0;
    virtual void record_appended(uint32_t recno, std::string_view record) = 0;
    virtual void all_changed() = 0;       // zap, pack, restructure, append_from, copy over
    // Called when the last handle closes, on flush() and after a file-set
    // replacement: writes the .cdx (crash-safely: temporary name, flush,
    // rename) if anything changed since it was read or written. A table
    // whose replacement was interrupted calls all_changed() then sync() when
    // it is next opened, so its index is rebuilt from the declared tags.
    virtual void sync() = 0;
    virtual void set_tags(const std::vector<TagDef>& tags) = 0;
    virtual void reindex() = 0;
    // As set_tags (with no tags: as reindex) for a rebuild of every index
    // of a data directory: a .cdx that already holds byte for byte what the
    // build gives is kept as it is instead of being written again.
    virtual void rebuild_keeping_same(const std::vector<TagDef>& tags) = 0;

    // Order support (see Order in index.h).
    virtual const TagInfo& tag(std::string_view name) = 0;   // throws NoSuchTag
    virtual std::string key_of(std::string_view tag, uint32_t recno) = 0;
    virtual std::vector<uint32_t> walk(std::string_view tag) = 0;
    virtual std::optional<uint32_t> seek(std::string_view tag, const Value& key, bool soft) = 0;
    virtual std::vector<uint32_t> matching(std::string_view tag, const Value& key) = 0;
    // Keys computed by the tag's expression on a record image in this
    // table's layout (deletion flag first), for seeks by another record.
    virtual const std::vector<size_t>& key_fields(std::string_view tag) = 0;   // the fields the key reads
    virtual std::string key_of_image(std::string_view tag, std::string_view record) = 0;
    // Seeks by a whole encoded key (as key_of gives it).
    virtual std::optional<uint32_t> seek_key(std::string_view tag, const std::string& key) = 0;
    virtual std::vector<uint32_t> matching_key(std::string_view tag, const std::string& key) = 0;
    virtual std::optional<uint32_t> neighbour(std::string_view tag, uint32_t recno, bool forward) = 0;
    // First (or last) record in tag order.
    virtual std::optional<uint32_t> edge(std::string_view tag, bool last) = 0;
};

// Whether `cdx` holds exactly these tags with the keys of every record of
// the table at `dbf`, as this process wrote or checked it with nothing
// written to either file since: set_tags with them would write nothing.
// Reads only what the stamps need; opens no table.
bool index_holds(const std::filesystem::path& dbf, const std::filesystem::path& cdx, const std::vector<TagDef>& tags);

// Whether the key expression and FOR clause of `tag` compute on the fields
// of `file` (names, types, key length); nothing is read or written.
bool tag_computes(const TagDef& tag, const TableFile& file);

}  // namespace xbase
