// Internal: the implementation of TableFile: one open table's files, header,
// read-ahead cache, write-behind buffers for changes and appends, memo file
// and IndexSet.
//
// Changes are buffered: a changed record stays in the cache block that holds
// it, appended records in a tail, and both go to the files in few large
// writes when the table commits. It commits before its cache block is
// replaced, when the tail grows large, on commit() (every operation that
// hands the files to other code or programs calls it), on sync and when the
// last handle closes. Whenever a table commits, the tables of this process
// whose buffered changes began earlier commit first, so the files on disk
// always show the changes in the order they were made, across tables too.
//
// A table is used by one thread at a time. Its buffered changes belong to
// the thread that made them: the order above is kept among the tables of
// each thread, and a thread commits its own tables only, never those
// another thread is changing at the same time. A table that another thread
// takes over commits what the first one left buffered before it takes a
// change of the new one.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "xbase/dbf_header.h"
#include "xbase/index_set.h"
#include "xbase/memo_file.h"
#include "xbase/os_file.h"
#include "xbase/table.h"
#include "xbase/table_file.h"

namespace xbase {

// The sibling file of a table with another extension (".fpt", ".cdx"): the
// spelling on disk when one exists without regard to case, else the table's
// name with the extension in the case of the table's own.
fs::path sibling_path(const fs::path& dbf, std::string_view ext);
// Whether the table's header reads and the memo file it needs, if any, is there.
bool memo_file_present(const fs::path& dbf);
bool file_exists(const fs::path& p);

class TableFileImpl final : public TableFile {
public:
    // Opens the files of a table. Throws NotATable, DamagedHeader,
    // MemoMissing, IndexMissing, Io.
    static std::shared_ptr<TableFileImpl> open(const fs::path& dbf, const OpenOptions& options);
    ~TableFileImpl() override;

    // TableFile
    const fs::path& path() const override { return path_; }
    int code_page() const override;
    const std::vector<FieldLayout>& layout() const override { return h_.fields; }
    std::optional<size_t> find_field(std::string_view name) const override;
    uint16_t record_length() const override { return h_.record_length; }
    uint32_t record_count() const override { return h_.record_count; }
    std::string read_record(uint32_t recno) override { return std::string(record_view(recno)); }
    void scan(const std::function<void(uint32_t, std::string_view)>& fn) override;
    Value decode(std::string_view record, size_t field) override;
    bool index_flag() const override { return (h_.flags & kFlagIndex) != 0; }
    void set_index_flag(bool on) override;
    int handle_count() const override { return handles_; }
    IndexSet& indexes() override { return *indexes_; }

    const DbfHeader& header() const { return h_; }
    const std::vector<FieldDef>& defs() const { return defs_; }
    MemoFile* memo() { return memo_.get(); }
    std::optional<fs::path> memo_path() const;
    const fs::path& cdx_path() const { return cdx_; }
    os::FileId id() const { return id_; }

    // Record bytes through the cache (buffered changes included); valid
    // until the next call on this table. Inline for a record of the cache
    // block, which every field read of a walk asks for.
    std::string_view record_view(uint32_t recno) {
        if (recno <= on_disk_count_ && recno <= h_.record_count && recno - cache_first_ < cache_count_)
            return std::string_view(cache_.get() + size_t{recno - cache_first_} * h_.record_length, h_.record_length);
        return record_view_outside_cache(recno);
    }
    // A copy of a record's bytes in a buffer of the table's own (for a
    // change that write_record then stores); valid until the next call.
    std::string& record_copy(uint32_t recno);
    // Writes a whole record (buffered) and tells the index.
    void write_record(uint32_t recno, std::string_view bytes);
    // Changes records in place a block of the read-ahead size at a time:
    // `change` gets each record's bytes and says whether it changed them;
    // a block holding changes goes back in one write, and the index and the
    // change counts are told of every record whose bytes differ. Returns
    // the number of those records.
    uint32_t change_records(const std::function<bool(std::string&)>& change);
    // Appends a record (buffered until commit()); returns its number.
    uint32_t append_record(std::string_view bytes, bool notify_index = true);
    // Hands out the next value of an autoincrement field.
    uint32_t next_autoinc(size_t field);
    // Writes buffered changes, appends, memo changes and the header, after
    // those of the tables whose buffered changes began earlier.
    void commit();
    // When the oldest buffered change not yet written was made (a number
    // of open_tables::next_change()); 0 when there is none.
    uint64_t pending_since() const { return pending_since_; }
    // The thread whose buffered changes these are (while pending_since()
    // is not 0).
    std::thread::id pending_thread() const { return pending_thread_; }
    // commit() and flush the files to disk.
    void sync_to_disk();
    void zap();
    // Gives fields new names in the header (field number -> checked name)
    // and writes it.
    void rename_fields(const std::vector<std::pair<size_t, std::string>>& names);
    // Opens the files again after they were replaced under the same names.
    void reload();

    void add_handle() { ++handles_; }
    // Returns the number of handles left; the last one writes the index.
    int remove_handle();

private:
    TableFileImpl(fs::path path, os::File dbf, DbfHeader h);
    void open_memo();
    void refresh_defs();
    void before_write();
    void fill_cache(uint32_t recno);
    std::string_view record_view_outside_cache(uint32_t recno);
    void keep_changes_in_order();
    void mark_pending();
    void mark_header();
    void write_pending();
    void write_changed_block();
    void flush_appends();
    void adopt_foreign_appends();
    [[noreturn]] void out_of_range(uint32_t recno) const;

    fs::path path_;
    os::File dbf_;
    DbfHeader h_;
    std::vector<FieldDef> defs_;     // the fields' definitions, as Table::fields() hands them out
    // A field name as a lookup key: its bytes in upper case, zero padded,
    // with its length in the last byte (names of more than 15 bytes have
    // none: no field has such a name).
    struct NameKey {
        uint64_t lo = 0, hi = 0;
        bool operator==(const NameKey&) const = default;
    };
    static std::optional<NameKey> name_key(std::string_view name);
    // Field positions by name without regard to case: open addressing over
    // a power-of-two table of keys with (position + 1), 0 for a free slot;
    // the first of a doubled name is found.
    std::vector<std::pair<NameKey, uint16_t>> name_slots_;
    bool doubled_names_ = false;
    std::optional<size_t> lookup_name(std::string_view name) const;
    mutable size_t name_hint_ = 0;   // after the field found last: lists of names mostly follow the fields
    // Names asked for lately, by where their text lies: callers mostly name
    // fields by literals, so the same text comes back at the same address.
    struct RecentName {
        const char* data = nullptr;
        size_t size = 0;
        size_t field = 0;
    };
    mutable std::array<RecentName, 64> recent_{};
    os::FileId id_;
    std::unique_ptr<MemoFile> memo_;
    fs::path cdx_;
    std::unique_ptr<IndexSet> indexes_;
    int handles_ = 0;
    bool header_dirty_ = false;      // count, flags or autoincrement values changed
    // Read by other threads looking for their own tables (open_tables).
    std::atomic<uint64_t> pending_since_{0};         // see pending_since()
    std::atomic<std::thread::id> pending_thread_{};   // see pending_thread()
    bool stamp_needed_ = false;      // records changed: new date on close
    bool clear_index_flag_ = false;   // opened without its missing index
    bool read_only_ = false;

    // Read-ahead cache: records [cache_first_, cache_first_ + cache_count_).
    uint32_t cache_first_ = 0;
    uint32_t cache_count_ = 0;
    // The block's bytes: a buffer that only grows and is read into as it
    // stands (never zeroed first).
    std::unique_ptr<char[]> cache_;
    size_t cache_size_ = 0;
    // Changed records of the cache block not yet written: [changed_first_,
    // changed_last_], none while changed_last_ is 0.
    uint32_t changed_first_ = 0;
    uint32_t changed_last_ = 0;
    std::string before_;   // a record's bytes before a change, for the index
    std::string copy_;     // record_copy()
    // Appended records not yet on disk: numbers (on_disk_count_, record_count].
    uint32_t on_disk_count_ = 0;
    std::string tail_;
};

}  // namespace xbase
