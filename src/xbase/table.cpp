// Table handles, records, opening with operating-system locks, creation.
#include "xbase/table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "xbase/change_counts.h"
#include "xbase/field_codec.h"
#include "xbase/file_set.h"
#include "xbase/index.h"
#include "xbase/index_set.h"
#include "xbase/open_tables.h"
#include "xbase/record_mapper.h"
#include "xbase/table_file_impl.h"
#include "xbase/table_files.h"
#include "xbase/table_writer.h"

namespace xbase {
namespace {

// The cast is unchecked, so whatever a Table holds as its TableFile must really be a
// TableFileImpl; shared_file hands out nothing else.
TableFileImpl& impl(TableFile& f) { return static_cast<TableFileImpl&>(f); }

[[noreturn, gnu::noinline, gnu::cold]] void no_field(const TableFileImpl& t, std::string_view name) {
    throw Error(ErrorKind::NoSuchField, t.path(), "no field " + std::string(name));
}

[[noreturn, gnu::noinline, gnu::cold]] void no_field_number(const TableFileImpl& t, long long index) {
    throw Error(ErrorKind::NoSuchField, t.path(), "no field number " + std::to_string(index));
}

// A field by position, checked against the table's fields.
inline size_t resolve(TableFileImpl& t, size_t index) {
    if (index >= t.header().fields.size()) [[unlikely]]
        no_field_number(t, static_cast<long long>(index));
    return index;
}

inline size_t resolve(TableFileImpl& t, std::string_view name) {
    if (auto i = t.find_field(name)) return *i;
    no_field(t, name);
}

inline size_t resolve(TableFileImpl& t, const std::string& name) { return resolve(t, std::string_view(name)); }

// Names go through the lookup and positions through the range check. Positions are 0-based, so
// FieldRef(3) on a table of three fields ends in no_field_number with 3.
inline size_t resolve(TableFileImpl& t, FieldRef f) {
    if (f.by_name()) return resolve(t, f.name());
    if (f.index() < 0) [[unlikely]]
        no_field_number(t, f.index());
    return resolve(t, static_cast<size_t>(f.index()));
}

// Locks the table file at `dbf` for this handle: one attempt, no waiting.
os::File lock_table(const fs::path& dbf, bool exclusive) {
    auto f = os::File::open_existing(dbf, true);
    if (!f) throw Error(ErrorKind::Io, dbf, "the table does not exist");
    if (!f->try_lock(exclusive))
        throw Error(ErrorKind::InUse, dbf,
                    exclusive ? "the table is open elsewhere and cannot be used exclusively"
                              : "the table is used exclusively elsewhere");
    // The open file is moved out to the caller because the lock lives as long as its descriptor
    // stays open.
    return std::move(*f);
}

// The search goes by the identity of the locked file, not by its path, so two spellings of one
// path end up with the same state. When the table is already open here, that state is returned as
// it is and `options` has no effect on it.
std::shared_ptr<TableFileImpl> shared_file(const fs::path& dbf, const os::File& lock, const OpenOptions& options) {
    if (auto existing = open_tables::find(lock.id())) return existing;
    auto file = TableFileImpl::open(dbf, options);
    // The lock was taken on one open of the path and the table read through another. If the file
    // was exchanged in between, the identities differ and the lock would guard a different file
    // from the one in use.
    if (file->id() != lock.id())
        throw Error(ErrorKind::InUse, dbf, "the table was replaced while it was being opened");
    // Registered after the identity check, so a table that fails it can't be found by later opens.
    open_tables::add(file->id(), file);
    return file;
}

}  // namespace

// ---- Record ---------------------------------------------------------------

namespace {
TableFileImpl& impl_of(const Record& r) { return impl(r.table().file()); }
}  // namespace

// The record number isn't checked here; Table::record does that. A closed handle is refused by
// shared_view.
Record::Record(Table& table, uint32_t recno) : table_(table.shared_view()), recno_(recno) {}

bool Record::deleted() const { return impl_of(*this).record_view(recno_)[0] == kDeletedMark; }

void Record::remove() {
    auto& t = impl_of(*this);
    // The edit is made in a copy of the record's bytes and reaches the table with write_record, so
    // leaving before that call changes nothing.
    std::string& rec = t.record_copy(recno_);
    // A record already marked is left without a write; recall does the same for one that carries
    // no mark.
    if (rec[0] == kDeletedMark) return;
    rec[0] = kDeletedMark;
    t.write_record(recno_, rec);
}

void Record::recall() {
    auto& t = impl_of(*this);
    std::string& rec = t.record_copy(recno_);
    if (rec[0] != kDeletedMark) return;
    rec[0] = ' ';
    t.write_record(recno_, rec);
}

Value Record::get(FieldRef f) const {
    auto& t = impl_of(*this);
    size_t i = resolve(t, f);
    return t.decode(t.record_view(recno_), i);
}

void Record::set(FieldRef f, const Value& v) {
    auto& t = impl_of(*this);
    // Resolved before the copy is taken, so an unknown field fails with nothing touched.
    size_t i = resolve(t, f);
    std::string& rec = t.record_copy(recno_);
    encode_field(rec, t.header(), t.header().fields[i], v, t.memo(), t.path());
    t.write_record(recno_, rec);
}

// Shared by the three multi-field set overloads. The first half of a pair may be a name or a
// position, and the resolve overloads take either. A field given twice ends with the later value,
// since that is encoded over the earlier one. An empty range still writes the record, unchanged.
template <class It>
void Record::set_all(It first, It last) {
    auto& t = impl_of(*this);
    std::string& rec = t.record_copy(recno_);
    // Fields first resolved and encoded into a copy: a value that cannot be
    // stored leaves the record as it was (memos already written to the memo
    // file then stay unreferenced, as after any failed write).
    for (It it = first; it != last; ++it) {
        const size_t i = resolve(t, it->first);
        encode_field(rec, t.header(), t.header().fields[i], it->second, t.memo(), t.path());
    }
    t.write_record(recno_, rec);
}

void Record::set(std::initializer_list<std::pair<std::string_view, Value>> values) {
    set_all(values.begin(), values.end());
}

void Record::set(const NamedValues& values) { set_all(values.begin(), values.end()); }

void Record::set(const FieldValues& values) { set_all(values.begin(), values.end()); }

std::vector<std::string> Record::copy_from(const Record& source, const std::function<bool(std::string_view)>& filter) {
    auto& t = impl_of(*this);
    auto& s = impl_of(source);
    // Both records are taken as owned strings, not views, so their bytes stay put through the memo
    // reads and writes below, even when source belongs to this same table.
    std::string from(s.record_view(source.recno_));
    std::string rec(t.record_view(recno_));
    std::vector<std::string> failed;
    for (const FieldLayout& to : t.header().fields) {
        // The filter is given the name as this table spells it, not as the source does.
        if (filter && !filter(to.def.name)) continue;
        auto j = s.find_field(to.def.name);
        // A field the source lacks keeps its content and isn't reported as failed.
        if (!j) continue;
        const FieldLayout& fl = s.header().fields[*j];
        Value v = s.decode(from, *j);
        // The value is converted for the target's definition and code page, then fits compares the
        // result with the original; one that doesn't fit is reported and its field skipped.
        Value c = carry_value(v, fl.def, s.code_page(), to.def, t.code_page());
        if (!fits(c, v, to.def)) {
            failed.push_back(to.def.name);
            continue;
        }
        // Encoding may have changed part of rec before it throws. Going back to this snapshot
        // undoes the one field while keeping those already copied. Errors of a kind other than
        // InvalidArgument leave the method before write_record, so the record stays as it was.
        std::string before = rec;
        try {
            encode_field(rec, t.header(), to, c, t.memo(), t.path());
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::InvalidArgument) throw;
            rec = std::move(before);
            failed.push_back(to.def.name);
        }
    }
    t.write_record(recno_, rec);
    return failed;
}

std::string Record::str(FieldRef f) const {
    auto& t = impl_of(*this);
    size_t i = resolve(t, f);
    return field_text(t.record_view(recno_), t.header(), t.header().fields[i], t.memo(), t.path());
}

std::string Record::text(FieldRef f) const {
    auto& t = impl_of(*this);
    const FieldLayout& fl = t.header().fields[resolve(t, f)];
    std::string_view rec = t.record_view(recno_);
    // This is a view into either the record's bytes or `decoded`, which is declared outside the
    // branch so that it lives until the result is copied.
    std::string_view s;
    std::string decoded;
    if (fl.def.type == ftype::Character && !xbase::is_null(rec, t.header(), fl)) {
        s = rec.substr(fl.offset, fl.def.length);   // only what is kept is copied
    } else {
        decoded = field_text(rec, t.header(), fl, t.memo(), t.path());
        s = decoded;
    }
    // A width of 10 holding ABC and seven blanks gives end = 2 and so three characters. A field of
    // blanks alone gives npos and an empty string.
    const size_t end = s.find_last_not_of(' ');
    return std::string(s.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

double Record::number(FieldRef f) const {
    auto& t = impl_of(*this);
    const size_t i = resolve(t, f);
    return decode_field_number(t.record_view(recno_), t.header(), t.header().fields[i], t.memo(), t.path());
}
// llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t Record::integer(FieldRef f) const { return static_cast<int64_t>(std::llround(number(f))); }
bool Record::logical(FieldRef f) const {
    auto& t = impl_of(*this);
    const size_t i = resolve(t, f);
    return decode_field_logical(t.record_view(recno_), t.header(), t.header().fields[i], t.memo(), t.path());
}
Date Record::date(FieldRef f) const {
    auto& t = impl_of(*this);
    const size_t i = resolve(t, f);
    return decode_field_date(t.record_view(recno_), t.header(), t.header().fields[i], t.memo(), t.path());
}
DateTime Record::datetime(FieldRef f) const {
    auto& t = impl_of(*this);
    const size_t i = resolve(t, f);
    return decode_field_datetime(t.record_view(recno_), t.header(), t.header().fields[i], t.memo(), t.path());
}
std::string Record::memo(FieldRef f) const { return get(f).text(); }

bool Record::is_null(FieldRef f) const {
    auto& t = impl_of(*this);
    size_t i = resolve(t, f);
    return xbase::is_null(t.record_view(recno_), t.header(), t.header().fields[i]);
}

bool Record::is_blank(FieldRef f) const {
    auto& t = impl_of(*this);
    size_t i = resolve(t, f);
    std::string_view rec = t.record_view(recno_);
    const FieldLayout& fl = t.header().fields[i];
    // Null is tested first because a null field doesn't count as blank, whatever its bytes hold. A
    // memo field is judged by its reference into the memo file, where 0 means that nothing was
    // stored.
    if (xbase::is_null(rec, t.header(), fl)) return false;
    if (fl.def.is_memo()) return memo_ref(rec, t.header(), fl) == 0;
    return xbase::is_blank(rec, fl);
}

bool Record::is_empty(FieldRef f) const {
    auto& t = impl_of(*this);
    const size_t i = resolve(t, f);
    return field_is_empty(t.record_view(recno_), t.header(), t.header().fields[i], t.memo(), t.path());
}

std::string Record::raw() const { return std::string(impl_of(*this).record_view(recno_)); }

RecordRange::RecordRange(Table& t) : t_(t.shared_view()) {}

bool RecordRange::iterator::operator!=(const iterator& other) const {
    // Record numbers begin at 1, so 0 is free to mark the end. Against it the comparison becomes a
    // range check: with three records the walk stops at 4, and an empty table stops at once
    // because 1 <= 0 is false. The end iterator must stand on the right-hand side, as it does in a
    // range-based for.
    if (other.recno_ == 0) return recno_ <= t_->record_count();
    return recno_ != other.recno_;
}

// ---- Table ----------------------------------------------------------------

Table::Table(std::shared_ptr<TableFile> file, OpenMode mode, int lock_fd)
    : file_(std::move(file)), mode_(mode), lock_fd_(lock_fd) {
    // Balanced by remove_handle in close(). Views are built by the other constructor, which
    // doesn't count them.
    impl(*file_).add_handle();
}

// The view moves along with the handle, so records already given out follow the new owner and end
// when that one is closed.
Table::Table(Table&& other) noexcept
    : file_(std::move(other.file_)),
      mode_(other.mode_),
      lock_fd_(other.lock_fd_),
      view_(std::move(other.view_)),
      self_(std::move(other.self_)),
      is_view_(other.is_view_) {
    // Moving empties the shared pointers, but a plain int keeps its value. It is cleared by hand
    // so that the lock descriptor has one owner.
    other.lock_fd_ = -1;
}

Table& Table::operator=(Table&& other) noexcept {
    if (this != &other) {
        // An exception leaving a noexcept function would end the program, so an error from closing
        // the old table is dropped here. Call close() beforehand to see it.
        try {
            close();
        } catch (...) {
        }
        file_ = std::move(other.file_);
        mode_ = other.mode_;
        lock_fd_ = other.lock_fd_;
        view_ = std::move(other.view_);
        self_ = std::move(other.self_);
        is_view_ = other.is_view_;
        other.lock_fd_ = -1;
    }
    return *this;
}

Table::~Table() {
    try {
        close();
    } catch (...) {
        // Nothing to report to from a destructor; close() reports when called.
    }
}

std::shared_ptr<Table> Table::shared_view() const {
    require_open();
    if (is_view_) {
        // A view hands out itself, so a record made from a record's table shares the same view.
        // self_ is weak because a strong pointer to itself would keep the view alive forever.
        if (auto self = self_.lock()) return self;
        throw Error(ErrorKind::InvalidArgument, path(), "a table view outlived its records");
    }
    if (!view_) {
        // The constructor is private, which rules out make_shared. The view is kept in view_, so
        // the records and orders of one handle share it and can be ended together.
        view_ = std::shared_ptr<Table>(new Table(ViewOf{}, file_, mode_));
        view_->self_ = view_;
    }
    return view_;
}

void Table::close() {
    if (is_view_) {
        // A view just drops its reference: it has no handle count to give back and no lock to
        // release.
        file_.reset();
        return;
    }
    if (view_) {
        // Records hold their own pointer to the view, so resetting view_ alone would leave them
        // working. Emptying the view's file_ is what makes their next use fail in require_open.
        view_->file_.reset();   // records and orders of this handle end with it
        view_.reset();
    }
    if (!file_) return;
    // File and descriptor are moved to locals before anything can throw. The handle therefore
    // counts as closed even if the work below fails, and a second close(), such as the
    // destructor's, returns early.
    auto file = std::move(file_);
    int fd = lock_fd_;
    lock_fd_ = -1;
    // The lock goes last, after the files (and the index) are written.
    struct Unlock {
        int fd;
        ~Unlock() { if (fd >= 0) ::close(fd); }
    } unlock{fd};
    // The guard's destructor runs after this call whether it returns or throws, so a failed write
    // doesn't leave the table locked.
    impl(*file).remove_handle();
}

Table Table::open(const fs::path& dbf, OpenOptions options) {
    // Recovery can put other files at this path, so it has to come before the lock; otherwise the
    // lock could sit on a file that is then replaced.
    Recovery recovery = recover_file_set(dbf);
    os::File lock = lock_table(dbf, options.mode == OpenMode::Exclusive);
    // After a roll forward the index may be absent, and it is brought up to date below, so its
    // absence mustn't stop the open. `options` is a copy, so the caller's isn't changed.
    if (recovery == Recovery::RolledForward) options.without_missing_index = true;
    auto file = shared_file(dbf, lock, options);
    // From here t owns the lock descriptor, and an exception further down releases it through t's
    // destructor.
    Table t(file, options.mode, lock.release());
    if (recovery == Recovery::RolledForward) {
        // The new files are in place; the index must follow them.
        try {
            file->indexes().all_changed();
            file->indexes().sync();
        } catch (...) {
            finish_recovery(dbf);   // the files are whole; the index error is reported once
            throw;
        }
        finish_recovery(dbf);
    }
    return t;
}

Table Table::adopt_locked(const fs::path& dbf, int lock_fd) {
    // The descriptor is wrapped at once and released again straight into the Table, so it has an
    // owner throughout.
    os::File lock = os::File::adopt(lock_fd, dbf);
    // The true is without_missing_index: the table opens even when its .cdx isn't there.
    auto file = shared_file(dbf, lock, OpenOptions{OpenMode::Exclusive, true});
    return Table(file, OpenMode::Exclusive, lock.release());
}

bool Table::exists(const fs::path& dbf) {
    if (file_exists(pending_record_path(dbf))) {
        try {
            // Opening settles the interrupted replacement, so the test below sees its outcome. The
            // handle is closed again at the end of the block.
            Table t = open(dbf, OpenOptions{OpenMode::Shared, true});
        } catch (const Error&) {
            // In use or damaged: the table is still there for the caller to open.
        }
    }
    return file_exists(dbf);
}

Table Table::create(const fs::path& dbf, const TableDef& spec) {
    // Type, fields and header are worked out before any file is touched, so a definition that is
    // refused here leaves an existing table alone.
    uint8_t type = type_for_spec(spec.type_byte, spec.fields);
    std::vector<FieldDef> fields = normalize_fields(dbf, spec.fields, type);
    DbfHeader header = build_header(type, spec.code_page_mark, fields);

    recover_file_set(dbf);
    std::optional<os::File> old_lock;
    // An existing table must be free for exclusive use, or lock_table throws InUse. The lock is
    // held until create returns.
    if (file_exists(dbf)) old_lock = lock_table(dbf, true);

    FileSetReplacement set(dbf);
    // A block size of 0 in the definition stands for 64.
    NewTableFiles out(set, dbf, header, spec.memo_block_size ? spec.memo_block_size : 64);
    out.finish();
    // Files of an older table of this name that the new one does not have.
    for (const fs::path& p : table_files(dbf))
        if (p != dbf && p != out.memo_final()) set.remove_on_commit(p);
    // Locked before commit puts the files in place, so the new table is already held when it
    // appears at `dbf` and nobody can open it in between.
    os::File lock = out.lock();
    set.commit();
    Table t = adopt_locked(dbf, lock.release());
    set.finish();
    return t;
}

void Table::closed_handle() { throw Error(ErrorKind::InvalidArgument, fs::path(), "the table handle is closed"); }

void Table::require_exclusive(const char* operation) const {
    // The order decides which error is reported: a closed handle first, then the mode. A view
    // copies its handle's mode, so one made from an exclusive handle passes the mode test and
    // needs the separate check below.
    require_open();
    if (mode_ != OpenMode::Exclusive)
        throw Error(ErrorKind::InvalidArgument, path(), std::string(operation) + " needs the table opened exclusively");
    // Operations that replace the files move the handle's lock: only the handle itself holds it.
    if (is_view_)
        throw Error(ErrorKind::InvalidArgument, path(), std::string(operation) + " needs the table's own handle, not a record's view");
}

const fs::path& Table::path() const { require_open(); return file_->path(); }
uint8_t Table::type_byte() const { require_open(); return impl(*file_).header().type; }
uint8_t Table::code_page_mark() const { require_open(); return impl(*file_).header().code_page_mark; }
int Table::code_page() const { require_open(); return file_->code_page(); }
bool Table::is_vfp() const { require_open(); return impl(*file_).header().vfp(); }
bool Table::has_memo_file() const { require_open(); return impl(*file_).memo() != nullptr; }
std::optional<fs::path> Table::memo_path() const { require_open(); return impl(*file_).memo_path(); }
uint16_t Table::memo_block_size() const {
    require_open();
    return impl(*file_).memo() ? impl(*file_).memo()->block_size() : 0;
}

std::optional<fs::path> Table::index_path() const {
    require_open();
    // The path is known whether or not an index exists, so the file itself is looked for at each
    // call.
    const fs::path& cdx = impl(*file_).cdx_path();
    if (file_exists(cdx)) return cdx;
    return std::nullopt;
}

// Gives a reference into the shared state, not a copy, so don't keep it beyond the open handle.
const std::vector<FieldDef>& Table::fields() const {
    require_open();
    return impl(*file_).defs();
}

std::optional<size_t> Table::find_field(std::string_view name) const { require_open(); return file_->find_field(name); }

size_t Table::field_index(std::string_view name) const {
    if (auto i = find_field(name)) return *i;
    throw Error(ErrorKind::NoSuchField, path(), "no field " + std::string(name));
}

TableDef Table::spec() const {
    require_open();
    TableDef s;
    for (const auto& f : file_->layout()) s.fields.push_back(f.def);
    s.type_byte = type_byte();
    s.code_page_mark = code_page_mark();
    // Without a memo file memo_block_size() is 0; 64 is put in its place, as create does.
    s.memo_block_size = memo_block_size() ? memo_block_size() : 64;
    return s;
}

uint32_t Table::record_count() const { require_open(); return file_->record_count(); }

Record Table::record(uint32_t recno) {
    require_open();
    if (recno < 1 || recno > record_count())
        throw Error(ErrorKind::InvalidArgument, path(),
                    "record " + std::to_string(recno) + " does not exist (the table has " +
                        std::to_string(record_count()) + ")");
    return Record(*this, recno);
}

namespace {

// Builds the bytes of a record without appending it. Autoincrement fields are filled first and
// `values` laid over them, so a value given for such a field replaces the generated number. Memo
// contents are handed to the memo file while encoding.
std::string new_record(TableFileImpl& t, const NamedValues& values) {
    const DbfHeader& h = t.header();
    std::string rec = blank_record(h);
    for (size_t i = 0; i < h.fields.size(); ++i)
        if (h.fields[i].def.autoinc)
            encode_field(rec, h, h.fields[i], Value(static_cast<double>(t.next_autoinc(i))), nullptr, t.path());
    for (const auto& [name, v] : values) {
        size_t i = resolve(t, name);
        encode_field(rec, h, h.fields[i], v, t.memo(), t.path());
    }
    return rec;
}

}  // namespace

Record Table::append_blank() { return append({}); }

Record Table::append(const NamedValues& values) {
    require_open();
    auto& t = impl(*file_);
    // The record is encoded completely before it is appended, so a value that can't be stored
    // leaves no half-filled record behind.
    uint32_t recno = t.append_record(new_record(t, values));
    detail::count_append();
    return Record(*this, recno);
}

Record Table::append_with(const Record& source, const std::vector<std::pair<size_t, size_t>>& fields,
                          const NamedValues& values) {
    require_open();
    auto& t = impl(*file_);
    auto& s = impl_of(source);
    std::string rec = new_record(t, values);
    // Taken after new_record and last used before append_record, so building and appending the new
    // record don't fall within the use of this view, even when source lies in this table.
    const std::string_view from = s.record_view(source.recno());
    for (const auto& [i, j] : fields) {
        // The source position comes first: the pair {2, 0} copies the source's third field into
        // this table's first.
        if (i >= s.layout().size() || j >= t.layout().size())
            throw Error(ErrorKind::InvalidArgument, path(), "no field pair " + std::to_string(i) + ", " + std::to_string(j));
        const FieldLayout& von = s.layout()[i];
        const FieldLayout& nach = t.layout()[j];
        // Equal layout isn't enough for copying bytes, because one byte can stand for different
        // characters: 0x84 is a lower quotation mark in code page 1252 but an a with umlaut in 437
        // and 850.
        if (!stored_alike(von, nach) || s.code_page() != t.code_page())
            throw Error(ErrorKind::InvalidArgument, path(),
                        "field " + nach.def.name + " is not stored like " + von.def.name + " of " + s.path().string());
        std::memcpy(&rec[nach.offset], from.data() + von.offset, nach.def.length);
    }
    uint32_t recno = t.append_record(rec);
    detail::count_append();
    return Record(*this, recno);
}

Table::CarriedFields Table::fields_carried_from(const Table& source, const std::vector<std::string_view>& names) const {
    require_open();
    const auto& t = impl(*file_);
    const auto& s = impl(*source.file_);
    const bool same_code_page = t.code_page() == s.code_page();
    CarriedFields carried;
    for (std::string_view name : names) {
        const auto from = s.find_field(name), to = t.find_field(name);
        if (!from || !to) continue;
        // The test is the one append_with makes, so the pairs in `alike` can be passed to it
        // directly. A name that either table lacks appears in neither list.
        if (same_code_page && stored_alike(s.layout()[*from], t.layout()[*to])) carried.alike.emplace_back(*from, *to);
        else carried.unlike.emplace_back(name);
    }
    return carried;
}

uint32_t Table::replace_all(FieldRef field, const Value& value, const std::function<bool(const Value&)>& when) {
    require_open();
    auto& t = impl(*file_);
    const size_t i = resolve(t, field);
    // Returning false leaves a record out of the count. One that `when` accepts counts as changed
    // even if it already held the value. `when` is given the value from before the change.
    const uint32_t changed = t.change_records([&](std::string& rec) {
        if (when && !when(t.decode(rec, i))) return false;
        encode_field(rec, t.header(), t.header().fields[i], value, t.memo(), t.path());
        return true;
    });
    t.commit();
    return changed;
}

std::vector<TagInfo> Table::tags() const { require_open(); return file_->indexes().tags(); }

bool Table::has_tag(std::string_view tag) const {
    for (const auto& t : tags())
        if (same_name(t.def.name, tag)) return true;
    return false;
}

void Table::set_tags(const std::vector<TagDef>& tags) {
    require_open();
    file_->indexes().set_tags(tags);
}

bool Table::index_holds(const fs::path& dbf, const std::vector<TagDef>& tags) {
    // An unfinished replacement may still exchange the files, so nothing about the present index
    // can be relied on.
    if (file_exists(pending_record_path(dbf))) return false;
    // The cheap header read first: the stamp check may read the whole table.
    return memo_file_present(dbf) && xbase::index_holds(dbf, sibling_path(dbf, "cdx"), tags);
}

std::vector<TagDef> Table::fitting_tags(const std::vector<TagDef>& tags) const {
    require_open();
    std::vector<TagDef> fitting;
    for (const TagDef& tag : tags) {
        // Names are compared with the tags kept so far, not with all those before. If two tags
        // share a name and the first doesn't compute, the second can still be kept; if both
        // compute, the first wins.
        const bool named_before = std::any_of(fitting.begin(), fitting.end(),
                                              [&](const TagDef& t) { return t.name == tag.name; });
        if (!named_before && tag_computes(tag, *file_)) fitting.push_back(tag);
    }
    return fitting;
}

void Table::set_fitting_tags(const std::vector<TagDef>& tags) { set_tags(fitting_tags(tags)); }

void Table::reindex() {
    require_open();
    file_->indexes().reindex();
}

void Table::flush() {
    require_open();
    open_tables::commit_pending();   // what other tables changed before goes out first
    impl(*file_).sync_to_disk();
    file_->indexes().sync();
}

void commit_open_tables() { open_tables::commit_pending(); }

uint32_t repair_record_count(const fs::path& dbf) {
    // This lock is held to the end of the function, while the changes go through the second open
    // below.
    os::File f = lock_table(dbf, true);
    os::File rw = [&] {
        auto w = os::File::open_existing(dbf);
        if (!w || !w->writable()) throw Error(ErrorKind::Io, dbf, "the table is write protected");
        return std::move(*w);
    }();
    unsigned char head[32];
    uint64_t size = rw.size();
    if (rw.read_some(head, sizeof head, 0) < sizeof head)
        throw Error(ErrorKind::NotATable, dbf, "the file is too short for a table header");
    DbfHeader h;
    h.header_length = os::le16(head + 8);
    h.record_length = os::le16(head + 10);
    // The smallest table has a 32-byte header, one 32-byte field descriptor and a terminator byte,
    // 65 in all. A record length of 0 would give no count, and a file shorter than its header
    // holds no records.
    if (h.header_length < 65 || h.record_length == 0 || size < h.header_length)
        throw Error(ErrorKind::DamagedHeader, dbf, "header and record lengths cannot be repaired from the file size");
    // With a header of 97 bytes, records of 20 and a file of 200, the 103 bytes after the header
    // hold 5 whole records and 3 stray bytes. The new end is 97 + 5 * 20 = 197, and the end mark
    // brings the file to 198.
    uint32_t count = records_in_file(h, size);
    unsigned char buf[4];
    os::put_le32(buf, count);
    // The record count is stored as four little-endian bytes at offset 4 of the header.
    rw.write(buf, 4, 4);
    // Widened before multiplying: 100000 records of 50000 bytes make 5000000000, which would wrap
    // in 32 bits.
    uint64_t end = h.header_length + uint64_t{count} * h.record_length;
    // Cuts off a partial last record along with any earlier end mark, so the mark written next
    // directly follows the last whole record.
    rw.truncate(end);
    rw.write("\x1A", 1, end);
    rw.sync();
    return count;
}

}  // namespace xbase
