// Tables: RAII handles on a .dbf with its memo file (.fpt/.dbt) and its
// structural compound index (.cdx).
//
// Every open is an independent use of the table. Handles of the same file in
// one process share the table's state (header, record cache, loaded orders),
// so a change made through one handle is seen at once by the others. Locks
// are operating-system locks taken once, never waited for: an exclusive open
// fails while any other handle, in this or another process, holds the table;
// a shared open fails while an exclusive holder exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/error.h"
#include "xbase/field.h"
#include "xbase/value.h"

namespace xbase {

namespace fs = std::filesystem;

class TableFile;   // shared per-process state of one table (internal)
class Table;
class Order;
struct TagDef;
struct TagInfo;
struct DbfHeader;  // internal

enum class OpenMode { Shared, Exclusive };

struct OpenOptions {
    OpenMode mode = OpenMode::Shared;
    // Open a table that flags a structural index even when the .cdx is
    // missing; the table then has no orders and its flag is cleared when it
    // is next written.
    bool without_missing_index = false;
};

// What a new table looks like.
struct TableDef {
    std::vector<FieldDef> fields;
    uint8_t type_byte = 0;            // 0: 0x30, or 0x31/0x32 as the fields need
    uint8_t code_page_mark = 0x03;    // 1252
    uint16_t memo_block_size = 64;
};

// A field addressed by name (without regard to case) or by position (0-based,
// _NullFlags not counted).
class FieldRef {
public:
    FieldRef(const char* name) : name_(name) {}
    FieldRef(std::string_view name) : name_(name) {}
    FieldRef(const std::string& name) : name_(name) {}
    FieldRef(int index) : index_(index) {}
    FieldRef(size_t index) : index_(static_cast<int>(index)) {}
    bool by_name() const { return index_ < 0; }
    std::string_view name() const { return name_; }
    int index() const { return index_; }

private:
    std::string_view name_;
    int index_ = -1;
};

// Field values by field position (0-based, as FieldRef counts them): the
// multi-field write of a walk that found its fields once.
using FieldValues = std::vector<std::pair<size_t, Value>>;

// One record of a table, addressed by its number (1-based). A light view:
// every read sees the table's current data, every write goes to the table
// (and its orders) at once; the files get it when the table commits. Records marked as deleted are ordinary records
// until the table is packed. A record holds the table's shared state, not
// the Table handle it came from: it stays valid when that handle is moved
// (kept in a std::vector, returned from a function) and refuses every use
// once the handle is closed.
class Record {
public:
    Record(Table& table, uint32_t recno);
    Record(std::shared_ptr<Table> view, uint32_t recno) : table_(std::move(view)), recno_(recno) {}   // internal

    uint32_t recno() const { return recno_; }
    // The table the record belongs to (a view that follows the handle).
    Table& table() const { return *table_; }

    bool deleted() const;
    void remove();   // mark as deleted
    void recall();   // clear the mark

    Value get(FieldRef f) const;
    void set(FieldRef f, const Value& v);
    // Several fields in one record write and one index update, e.g.
    // r.set({{"k_a_s2", 6}, {"praep", "Insulin"}}). Nothing is written when
    // one of the values cannot be stored (the error names the field).
    void set(std::initializer_list<std::pair<std::string_view, Value>> values);
    void set(const NamedValues& values);
    // The same by field positions, without a lookup of names (a position
    // beyond the fields: NoSuchField, nothing written).
    void set(const FieldValues& values);
    // Copies the fields of `source` (a record of any table) into this record
    // by name, converted as append_from converts them (see record_mapper.h),
    // only the names `filter` accepts (all without a filter), in one write.
    // Gives the names of the fields it could not convert (a value that has
    // no form in this record's field, or a number too wide for it); those
    // fields keep what they held.
    std::vector<std::string> copy_from(const Record& source,
                                       const std::function<bool(std::string_view)>& filter = {});

    std::string str(FieldRef f) const;   // as xBase gives it: C full width, V actual, M contents
    std::string text(FieldRef f) const;  // str() without trailing blanks
    double number(FieldRef f) const;
    int64_t integer(FieldRef f) const;   // number rounded to a whole number
    bool logical(FieldRef f) const;
    Date date(FieldRef f) const;
    DateTime datetime(FieldRef f) const;
    std::string memo(FieldRef f) const;

    bool is_null(FieldRef f) const;
    bool is_blank(FieldRef f) const;     // only blanks on disk (never filled)
    bool is_empty(FieldRef f) const;     // blank, 0, false, blanks, empty date

    // The record's bytes as stored (deletion flag first).
    std::string raw() const;

private:
    template <class It>
    void set_all(It first, It last);

    std::shared_ptr<Table> table_;
    uint32_t recno_;
};

// Walks records 1..N in physical order, deleted ones included. N is read at
// every step, so records appended during the walk are visited too.
class RecordRange {
public:
    class iterator {
    public:
        iterator(std::shared_ptr<Table> t, uint32_t recno) : t_(std::move(t)), recno_(recno) {}
        Record operator*() const { return Record(t_, recno_); }
        iterator& operator++() { ++recno_; return *this; }
        bool operator!=(const iterator& other) const;
    private:
        std::shared_ptr<Table> t_;
        uint32_t recno_;
    };
    explicit RecordRange(Table& t);
    iterator begin() const { return iterator(t_, 1); }
    iterator end() const { return iterator(t_, 0); }
private:
    std::shared_ptr<Table> t_;
};

class Table {
public:
    // Opens an existing table. Throws Error (NotATable, DamagedHeader,
    // MemoMissing, IndexMissing, InUse, Io).
    static Table open(const fs::path& dbf, OpenOptions options = {});
    // Creates a new table, replacing any table of that name (and its memo and
    // index files), and returns it opened exclusively.
    static Table create(const fs::path& dbf, const TableDef& spec);
    // Whether a table file exists at that path.
    static bool exists(const fs::path& dbf);

    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;
    ~Table();
    void close();               // release early; also done by the destructor
    bool is_open() const { return file_ != nullptr; }

    const fs::path& path() const;
    bool exclusive() const { return mode_ == OpenMode::Exclusive; }
    uint8_t type_byte() const;
    uint8_t code_page_mark() const;
    int code_page() const;      // 1252, 850, 437, ... (0 when unmarked)
    bool is_vfp() const;        // 0x30/0x31/0x32 layout
    bool has_memo_file() const;
    std::optional<fs::path> memo_path() const;
    std::optional<fs::path> index_path() const;   // structural .cdx when the table has one

    // Structure (without _NullFlags).
    const std::vector<FieldDef>& fields() const;
    std::optional<size_t> find_field(std::string_view name) const;
    size_t field_index(std::string_view name) const;   // throws NoSuchField
    bool has_field(std::string_view name) const { return find_field(name).has_value(); }
    TableDef spec() const;

    // Records.
    uint32_t record_count() const;
    Record record(uint32_t recno);                       // throws InvalidArgument when out of range
    RecordRange records() { return RecordRange(*this); }
    Record append_blank();                               // blank record (autoincrement fields filled)
    Record append(const NamedValues& values);
    // Appends a record with `values` and, over them, the bytes of the
    // fields of `source` (a record of any table) given as pairs of source
    // and target positions, copied as they are stored: for fields of the
    // same type, width and decimals in both tables and one code page, what
    // append_from carries over for them. Refuses (InvalidArgument) a pair
    // of fields stored differently, nullable or of variable length, and memos.
    Record append_with(const Record& source, const std::vector<std::pair<size_t, size_t>>& fields,
                       const NamedValues& values);
    // Of the fields named in `names` that both tables have, the pairs of
    // positions (in `source`, in this table) whose bytes append_with carries
    // over as they are, and the names of the others (stored differently, or
    // the tables' code pages differ): what must be converted instead.
    struct CarriedFields {
        std::vector<std::pair<size_t, size_t>> alike;
        std::vector<std::string> unlike;
    };
    CarriedFields fields_carried_from(const Table& source, const std::vector<std::string_view>& names) const;

    // Whole-table operations. Those that replace the files need an exclusive
    // handle and replace them crash-safely (new files under temporary names,
    // flushed, renamed into place as one recoverable set).
    // REPLACE ALL: `field` takes `value` in every record, deleted ones too,
    // whose current value `when` accepts (every record without `when`),
    // in place, a block of records to a write. Returns how many changed.
    uint32_t replace_all(FieldRef field, const Value& value,
                         const std::function<bool(const Value&)>& when = {});
    void zap();                                          // remove all records
    void pack();                                         // drop deleted records, compact memo, rebuild index
    // Appends every record of `source` (deleted ones stay deleted), fields
    // matched by name and converted as xBase's APPEND FROM converts them.
    void append_from(Table& source);
    // Writes this table with its memo contents to `dbf`, replacing what is
    // there. The target gets a .cdx with this table's tags when this table has one.
    void copy_to(const fs::path& dbf);
    // Writes a new table at `dbf` with this table's structure holding only
    // the records `recnos`, in that order (deleted marks kept), replacing
    // what is there. The new table gets no index file: its record numbers
    // are not this table's. Crash-safe like every replacement: the table
    // appears at `dbf` complete or not at all.
    void copy_records_to(const fs::path& dbf, const std::vector<uint32_t>& recnos);
    // Writes each group of records into a new table at its path, as
    // copy_records_to writes it but without flushing anything: for many new
    // tables that the caller makes durable at once with sync_folder before
    // it uses them. Reads this table in
    // physical order once per batch of groups (not once per group): the
    // split of one table into many. Each group's record numbers must be
    // ascending. `fertig`, when given, is told how many groups are written.
    using RecordGroups = std::vector<std::pair<fs::path, std::vector<uint32_t>>>;
    void copy_groups_to(const RecordGroups& groups, const std::function<void(size_t)>& fertig = {});
    // Everything written to the file system of `folder` reaches the disk,
    // changes the open tables of this process still buffer included, and so
    // do the folder's entries.
    static void sync_folder(const fs::path& folder);
    // Keeps only the records `recnos`, in that order, in one crash-safe
    // rewrite (exclusive); the index is rebuilt for the new order.
    void keep_records(const std::vector<uint32_t>& recnos);
    // Structure changes that keep the data.
    void add_field(const FieldDef& field);
    void add_fields(const std::vector<FieldDef>& fields);    // in one rewrite
    void drop_field(std::string_view name);
    void rename_field(std::string_view old_name, std::string_view new_name);
    // Renames fields (old name -> new name, each seeing the names before it)
    // in the header alone: the records, memos and field order stay as they
    // are. Tags whose key or FOR expression names a renamed field are given
    // the new name, and the index is then built once. New names are checked
    // as those of new fields (InvalidArgument naming the table).
    void rename_fields(const std::vector<std::pair<std::string, std::string>>& renames);
    void alter_field(std::string_view name, const FieldDef& field);  // new type/width, data converted
    // Gives the table a new field list in one rewrite: fields are matched by
    // name (old name -> new name through `renames` first) and converted.
    void restructure(const std::vector<FieldDef>& fields,
                     const std::vector<std::pair<std::string, std::string>>& renames = {});

    // Orders on the tags of the structural index.
    std::vector<TagInfo> tags() const;
    bool has_tag(std::string_view tag) const;
    Order order(std::string_view tag);                   // throws NoSuchTag
    // Replaces the structural index by one with these tags (none: the index
    // file is removed and the table's flag cleared).
    void set_tags(const std::vector<TagDef>& tags);
    // Whether the table at `dbf` needs no index build for these tags: its
    // structural index already holds them with the keys of its records, as
    // this process wrote or checked it, and the table opens as it did then
    // (no interrupted replacement to finish, its memo file there). Opens
    // and locks nothing; false whenever that cannot be shown.
    static bool index_holds(const fs::path& dbf, const std::vector<TagDef>& tags);
    // Of these tags, those whose key expression and FOR clause compute on
    // this table's fields, in their order: what an index of another
    // structure (the table's old one, a template's) can keep here.
    std::vector<TagDef> fitting_tags(const std::vector<TagDef>& tags) const;
    // Replaces the index by one with the fitting tags. Errors other than a
    // tag that does not compute (I/O, a table in use) pass through.
    void set_fitting_tags(const std::vector<TagDef>& tags);
    void reindex();                                      // rebuild from the tags it declares

    // Writes buffered changes to disk, after those that other open tables
    // made before.
    void flush();

    uint16_t memo_block_size() const;                    // 0 when the table has no memo file

    TableFile& file() const { require_open(); return *file_; }   // internal
    // Internal: the view of this handle that records and orders hold. It
    // shares the table's state, follows this handle through moves and is
    // closed with it.
    std::shared_ptr<Table> shared_view() const;

private:
    Table(std::shared_ptr<TableFile> file, OpenMode mode, int lock_fd);
    struct ViewOf {};
    Table(ViewOf, std::shared_ptr<TableFile> file, OpenMode mode) : file_(std::move(file)), mode_(mode), is_view_(true) {}
    // Opens a table whose file the caller has already locked exclusively.
    static Table adopt_locked(const fs::path& dbf, int lock_fd);
    void require_open() const {
        if (!file_) [[unlikely]]
            closed_handle();
    }
    [[noreturn]] static void closed_handle();
    void require_exclusive(const char* operation) const;
    // Rewrites this table's files through `fill` (which gets the writer of
    // the new files) and puts the new set in place.
    template <class Fill>
    void rewrite(const DbfHeader& header, Fill fill);
    std::shared_ptr<TableFile> file_;
    OpenMode mode_ = OpenMode::Shared;
    int lock_fd_ = -1;
    mutable std::shared_ptr<Table> view_;   // handed to records and orders, made on first use
    std::weak_ptr<Table> self_;             // in a view: the view itself
    bool is_view_ = false;                  // a view neither counts as a handle nor holds a lock
};

// The records of a table grouped by the value of an expression (e.g.
// "STR(pat_nr,6)+DTOS(auf_dat)"): groups in key order (as an index on the
// expression sorts), records of a group in physical order, deleted records
// left out. Throws Error(BadExpression) naming the table.
struct Group {
    Value key;
    std::vector<Record> records;
};
std::vector<Group> group_by(Table& table, std::string_view expression);

// Writes the buffered changes of every table open in this process to its
// files (without forcing them to disk), oldest first. Record writes and
// appends are buffered until the table commits (at the latest when its last
// handle closes); call this before other programs or file copies read the
// tables, or before work is recorded as done.
void commit_open_tables();

// Sets the record count of a table whose header count does not match its
// file size (DamagedHeader) to the number of whole records the file holds,
// so that it can be opened again. Needs the table not to be in use. Returns
// the new count.
uint32_t repair_record_count(const fs::path& dbf);

}  // namespace xbase
