// The per-process state of one open table (see table_file.h).
#include "xbase/table_file_impl.h"

#include <sys/stat.h>

#include <cstring>

#include "xbase/change_counts.h"
#include "xbase/codepage.h"
#include "xbase/error.h"
#include "xbase/field_codec.h"
#include "xbase/folder_entries.h"
#include "xbase/open_tables.h"

namespace xbase {
namespace {

constexpr size_t kSequentialRead = 512 * 1024;
constexpr size_t kRandomRead = 4 * 1024;
constexpr size_t kAppendFlush = 1 << 20;

bool upper_ext(const fs::path& p) {
    std::string e = p.extension().string();
    bool any = false;
    for (char c : e) {
        if (c >= 'a' && c <= 'z') return false;
        any |= c >= 'A' && c <= 'Z';
    }
    return any;
}

std::string ascii_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

template <class Key>
size_t slot_of(const Key& key, size_t mask) {
    return static_cast<size_t>(((key.lo * 0x9E3779B97F4A7C15ull) ^ (key.hi * 0xC2B2AE3D27D4EB4Full)) >> 32) & mask;
}

}  // namespace

bool file_exists(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path sibling_path(const fs::path& dbf, std::string_view ext) {
    std::string stem = dbf.stem().string();
    std::string e(ext);
    fs::path candidate = dbf.parent_path() / (stem + "." + (upper_ext(dbf) ? ascii_upper(e) : e));
    if (file_exists(candidate)) return candidate;
    if (auto name = entry_in_any_case(dbf.parent_path(), stem + "." + e)) return dbf.parent_path() / *name;
    return candidate;
}

TableFileImpl::TableFileImpl(fs::path path, os::File dbf, DbfHeader h)
    : path_(std::move(path)), dbf_(std::move(dbf)), h_(std::move(h)) {
    id_ = dbf_.id();
    on_disk_count_ = h_.record_count;
    read_only_ = !dbf_.writable();
    refresh_defs();
}

void TableFileImpl::refresh_defs() {
    defs_.clear();
    recent_.fill({});
    doubled_names_ = false;
    size_t slots = 8;
    while (slots < 2 * h_.fields.size()) slots *= 2;
    name_slots_.assign(slots, {});
    for (const auto& f : h_.fields) {
        auto key = name_key(f.def.name);
        if (!key || lookup_name(f.def.name)) {
            doubled_names_ |= key.has_value();   // the first of a doubled name wins
        } else {
            size_t at = slot_of(*key, slots - 1);
            while (name_slots_[at].second != 0) at = (at + 1) & (slots - 1);
            name_slots_[at] = {*key, static_cast<uint16_t>(defs_.size() + 1)};
        }
        defs_.push_back(f.def);
    }
}

std::optional<TableFileImpl::NameKey> TableFileImpl::name_key(std::string_view name) {
    if (name.size() > 15) return std::nullopt;
    unsigned char bytes[16] = {};
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bytes[i] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    bytes[15] = static_cast<unsigned char>(name.size());
    NameKey key;
    std::memcpy(&key.lo, bytes, 8);
    std::memcpy(&key.hi, bytes + 8, 8);
    return key;
}

std::optional<size_t> TableFileImpl::lookup_name(std::string_view name) const {
    const auto key = name_key(name);
    if (!key) return std::nullopt;
    const size_t mask = name_slots_.size() - 1;
    for (size_t at = slot_of(*key, mask); name_slots_[at].second != 0; at = (at + 1) & mask)
        if (name_slots_[at].first == *key) return name_slots_[at].second - 1u;
    return std::nullopt;
}

TableFileImpl::~TableFileImpl() {
    try {
        commit();
    } catch (...) {
        // A destructor cannot report; the handles flush before they go.
    }
}

namespace {

DbfHeader read_header(const os::File& f, const fs::path& path) {
    uint64_t size = f.size();
    std::string head(static_cast<size_t>(std::min<uint64_t>(size, kHeaderPrefix)), '\0');
    head.resize(f.read_some(head.data(), head.size(), 0));
    if (head.size() >= kHeaderPrefix) {
        uint16_t hl = claimed_header_length(head);
        if (hl > kHeaderPrefix && size >= hl) {
            head.resize(hl);
            head.resize(f.read_some(head.data(), hl, 0));
        }
    }
    return parse_header(path, head, size);
}

}  // namespace

bool memo_file_present(const fs::path& dbf) {
    auto f = os::File::open_existing(dbf, true);
    if (!f) return false;
    try {
        const MemoKind kind = read_header(*f, dbf).memo_kind();
        return kind == MemoKind::None || file_exists(sibling_path(dbf, kind == MemoKind::Dbt ? "dbt" : "fpt"));
    } catch (const Error&) {
        return false;
    }
}

std::shared_ptr<TableFileImpl> TableFileImpl::open(const fs::path& dbf, const OpenOptions& options) {
    auto f = os::File::open_existing(dbf);
    if (!f) throw Error(ErrorKind::Io, dbf, "the table does not exist");
    DbfHeader h = read_header(*f, dbf);
    std::shared_ptr<TableFileImpl> t(new TableFileImpl(dbf, std::move(*f), std::move(h)));
    t->open_memo();
    t->cdx_ = sibling_path(dbf, "cdx");
    if (t->index_flag() && !file_exists(t->cdx_)) {
        if (!options.without_missing_index)
            throw Error(ErrorKind::IndexMissing, dbf,
                        "the table has a structural index, but " + t->cdx_.filename().string() + " is missing");
        t->clear_index_flag_ = true;
    }
    t->indexes_ = IndexSet::create(*t, t->cdx_);
    return t;
}

void TableFileImpl::open_memo() {
    memo_.reset();
    MemoKind kind = h_.memo_kind();
    if (kind == MemoKind::None) return;
    memo_ = MemoFile::open(sibling_path(path_, kind == MemoKind::Dbt ? "dbt" : "fpt"), kind, path_);
}

void TableFileImpl::reload() {
    auto f = os::File::open_existing(path_);
    if (!f) throw Error(ErrorKind::Io, path_, "the table vanished while it was replaced");
    DbfHeader h = read_header(*f, path_);
    dbf_ = std::move(*f);
    h_ = std::move(h);
    id_ = dbf_.id();
    on_disk_count_ = h_.record_count;
    read_only_ = !dbf_.writable();
    tail_.clear();
    cache_count_ = 0;
    changed_last_ = 0;
    header_dirty_ = false;
    pending_since_ = 0;
    clear_index_flag_ = false;
    refresh_defs();
    open_memo();
}

int TableFileImpl::code_page() const { return code_page_of_mark(h_.code_page_mark); }

std::optional<size_t> TableFileImpl::find_field(std::string_view name) const {
    size_t at = name_hint_;
    // The hint is only taken when no two fields share a name (the first one counts).
    if (at >= h_.fields.size() || doubled_names_ || !same_name(h_.fields[at].def.name, name)) {
        // A recent name counts only when its field still has that name: the
        // text at an address may have changed since.
        const uint64_t where = reinterpret_cast<uintptr_t>(name.data());
        RecentName& recent = recent_[(where * 0x9E3779B97F4A7C15ull) >> 58];   // 64 slots
        if (recent.data == name.data() && recent.size == name.size() && same_name(h_.fields[recent.field].def.name, name)) {
            at = recent.field;
        } else {
            auto found = lookup_name(name);
            if (!found) return std::nullopt;
            at = *found;
            recent = {name.data(), name.size(), at};
        }
    }
    name_hint_ = at + 1;
    return at;
}

std::optional<fs::path> TableFileImpl::memo_path() const {
    if (!memo_) return std::nullopt;
    return memo_->path();
}

void TableFileImpl::out_of_range(uint32_t recno) const {
    throw Error(ErrorKind::InvalidArgument, path_,
                "record " + std::to_string(recno) + " does not exist (the table has " +
                    std::to_string(h_.record_count) + ")");
}

void TableFileImpl::fill_cache(uint32_t recno) {
    if (changed_last_ != 0) commit();   // the block's changes go out before it is replaced
    const size_t len = h_.record_length;
    // A walk on from the block, forwards or backwards, gets a large block
    // in its direction; any other record a small one from there.
    const bool forward = cache_count_ > 0 && recno == cache_first_ + cache_count_;
    const bool backward = cache_count_ > 0 && recno + 1 == cache_first_;
    const uint32_t want = static_cast<uint32_t>(std::max<size_t>(1, (forward || backward ? kSequentialRead : kRandomRead) / len));
    const uint32_t first = backward && recno > want ? recno - want + 1 : backward ? 1 : recno;
    const size_t count = std::min<size_t>(want, on_disk_count_ - first + 1);
    if (cache_size_ < count * len) {
        // The changes of the block were written above: nothing to keep.
        cache_count_ = 0;
        cache_ = std::make_unique_for_overwrite<char[]>(count * len);
        cache_size_ = count * len;
    }
    uint64_t offset = h_.header_length + uint64_t{first - 1} * len;
    size_t got = dbf_.read_some(cache_.get(), count * len, offset);
    if (got < (recno - first + 1) * len) {
        cache_count_ = 0;
        throw Error(ErrorKind::DamagedRecord, path_, "record " + std::to_string(recno) + " lies beyond the end of the file");
    }
    cache_first_ = first;
    cache_count_ = static_cast<uint32_t>(got / len);
}

std::string_view TableFileImpl::record_view_outside_cache(uint32_t recno) {
    if (recno < 1 || recno > h_.record_count) out_of_range(recno);
    const size_t len = h_.record_length;
    if (recno > on_disk_count_) return std::string_view(tail_).substr((recno - on_disk_count_ - 1) * len, len);
    if (cache_count_ == 0 || recno < cache_first_ || recno >= cache_first_ + cache_count_) fill_cache(recno);
    return std::string_view(cache_.get() + size_t{recno - cache_first_} * len, len);
}

std::string& TableFileImpl::record_copy(uint32_t recno) {
    std::string_view rec = record_view(recno);
    copy_.assign(rec.data(), rec.size());
    return copy_;
}

void TableFileImpl::scan(const std::function<void(uint32_t, std::string_view)>& fn) {
    for (uint32_t r = 1; r <= h_.record_count; ++r) fn(r, record_view(r));
}

Value TableFileImpl::decode(std::string_view record, size_t field) {
    return decode_field(record, h_, h_.fields.at(field), memo_.get(), path_);
}

void TableFileImpl::before_write() {
    if (read_only_) throw Error(ErrorKind::Io, path_, "the table is write protected");
    keep_changes_in_order();
    if (clear_index_flag_) {
        clear_index_flag_ = false;
        h_.flags &= static_cast<uint8_t>(~kFlagIndex);
        h_.store_flags();
        mark_header();
    }
}

// The buffered changes of two tables must not interleave: the files could
// then only be written in an order that puts some change on disk before an
// earlier one of the other table (a record deleted in one table before its
// copy in the other is written, say). So when another table began to buffer
// after this one did, everything buffered goes out, in the order of the
// changes, before this table takes its next change.
//
// Changes another thread left buffered (it handed the table on) go out
// first: from here on the buffered changes are this thread's.
void TableFileImpl::keep_changes_in_order() {
    if (pending_since_ == 0) return;
    if (pending_thread_ != std::this_thread::get_id()) commit();
    else if (open_tables::started_after(pending_since_)) open_tables::commit_pending();
}

void TableFileImpl::mark_pending() {
    if (pending_since_ != 0) return;
    pending_thread_ = std::this_thread::get_id();
    pending_since_ = open_tables::next_change();
}

void TableFileImpl::mark_header() {
    header_dirty_ = true;
    mark_pending();
}

void TableFileImpl::set_index_flag(bool on) {
    uint8_t flags = on ? (h_.flags | kFlagIndex) : (h_.flags & ~kFlagIndex);
    if (flags == h_.flags) return;
    if (read_only_) throw Error(ErrorKind::Io, path_, "the table is write protected");
    h_.flags = flags;
    h_.store_flags();
    dbf_.write(h_.raw.data() + 28, 1, 28);
}

void TableFileImpl::write_record(uint32_t recno, std::string_view bytes) {
    before_write();
    std::string_view now = record_view(recno);
    if (now == bytes) return;
    before_.assign(now.data(), now.size());
    detail::count_write(bytes[0] == kDeletedMark, before_[0] == kDeletedMark);
    const size_t len = h_.record_length;
    if (recno > on_disk_count_) {
        std::memcpy(tail_.data() + (recno - on_disk_count_ - 1) * len, bytes.data(), len);
    } else {
        // record_view() left the record's block in the cache.
        std::memcpy(cache_.get() + size_t{recno - cache_first_} * len, bytes.data(), len);
        changed_first_ = changed_last_ == 0 ? recno : std::min(changed_first_, recno);
        changed_last_ = std::max(changed_last_, recno);
    }
    mark_pending();
    stamp_needed_ = true;
    indexes_->record_changed(recno, before_, bytes);
}

uint32_t TableFileImpl::change_records(const std::function<bool(std::string&)>& change) {
    before_write();
    commit();   // records still buffered as appends lie on disk from here on
    uint32_t changed = 0;
    std::string rec;
    for (uint32_t r = 1; r <= h_.record_count; ++r) {
        rec.assign(record_view(r));
        if (!change(rec) || rec == record_view(r)) continue;
        write_record(r, rec);   // buffered in the cache block: one write per block
        ++changed;
    }
    return changed;
}

uint32_t TableFileImpl::append_record(std::string_view bytes, bool notify_index) {
    before_write();
    if (tail_.empty()) adopt_foreign_appends();
    if (h_.record_count == 0xFFFFFFFFu) throw Error(ErrorKind::InvalidArgument, path_, "the table is full");
    tail_.append(bytes.data(), h_.record_length);
    uint32_t recno = ++h_.record_count;
    mark_header();
    if (notify_index) indexes_->record_appended(recno, bytes);
    if (tail_.size() >= kAppendFlush) commit();
    return recno;
}

uint32_t TableFileImpl::next_autoinc(size_t field) {
    keep_changes_in_order();
    FieldDef& d = h_.fields.at(field).def;
    uint32_t value = d.autoinc_next;
    d.autoinc_next += d.autoinc_step ? d.autoinc_step : 1;
    h_.store_autoinc(field);
    defs_[field].autoinc_next = d.autoinc_next;
    mark_header();
    return value;
}

// Another program that holds the table shared may have appended records:
// new records go after them, not over them.
void TableFileImpl::adopt_foreign_appends() {
    unsigned char count[4];
    if (dbf_.read_some(count, 4, 4) != 4) return;
    uint32_t on_disk = os::le32(count);
    if (on_disk <= h_.record_count) return;
    uint64_t need = h_.header_length + uint64_t{on_disk} * h_.record_length;
    if (dbf_.size() < need) return;
    write_changed_block();   // the cache is read again with the new count
    h_.record_count = on_disk;
    on_disk_count_ = on_disk;
    cache_count_ = 0;
}

// The changed records of the cache block, from the first to the last, in one write.
void TableFileImpl::write_changed_block() {
    if (changed_last_ == 0) return;
    const size_t len = h_.record_length;
    dbf_.write(cache_.get() + size_t{changed_first_ - cache_first_} * len, (changed_last_ - changed_first_ + 1) * len,
               h_.header_length + uint64_t{changed_first_ - 1} * len);
    changed_last_ = 0;
}

void TableFileImpl::flush_appends() {
    if (tail_.empty()) return;
    dbf_.write(tail_, h_.header_length + uint64_t{on_disk_count_} * h_.record_length);
    on_disk_count_ = h_.record_count;
    tail_.clear();
}

void TableFileImpl::commit() {
    if (pending_since_ != 0) {
        open_tables::commit_pending(pending_since_);   // changes made before this table's first
        write_pending();
    }
    if (memo_) memo_->flush();
}

void TableFileImpl::write_pending() {
    if (memo_) memo_->flush();   // memos before the records that refer to them
    write_changed_block();
    bool appended = !tail_.empty();
    flush_appends();
    if (appended) {
        char eof = 0x1A;
        dbf_.write(&eof, 1, h_.header_length + uint64_t{h_.record_count} * h_.record_length);
    }
    if (header_dirty_) {
        // The count goes last, after the records it counts are on disk.
        h_.store_count_and_date();
        dbf_.write(h_.raw, 0);
        header_dirty_ = false;
    }
    pending_since_ = 0;
}

void TableFileImpl::sync_to_disk() {
    if (stamp_needed_) mark_header();
    stamp_needed_ = false;
    commit();
    if (memo_) memo_->sync();
    if (!read_only_) dbf_.sync();
}

void TableFileImpl::rename_fields(const std::vector<std::pair<size_t, std::string>>& names) {
    before_write();
    for (const auto& [field, name] : names) {
        h_.fields.at(field).def.name = name;
        char* d = &h_.raw[32 + 32 * h_.descriptor_slot[field]];
        std::fill(d, d + 11, '\0');
        std::copy(name.begin(), name.end(), d);
    }
    refresh_defs();
    mark_header();
    commit();
}

void TableFileImpl::zap() {
    before_write();
    commit();   // earlier changes of other tables keep their order before this one
    tail_.clear();
    cache_count_ = 0;
    h_.record_count = 0;
    on_disk_count_ = 0;
    dbf_.truncate(h_.header_length);
    char eof = 0x1A;
    dbf_.write(&eof, 1, h_.header_length);
    if (memo_) memo_->clear();
    mark_header();
    commit();
    indexes_->all_changed();
}

int TableFileImpl::remove_handle() {
    if (--handles_ > 0) return handles_;
    if (stamp_needed_) mark_header();
    stamp_needed_ = false;
    commit();
    indexes_->sync();
    return 0;
}

}  // namespace xbase
