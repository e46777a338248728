// Splitting one table into many: each group of records becomes a new table.
//
// Technique: the groups are taken in batches whose records fit in memory;
// a pass over the source in physical order (no random reads) fills each
// group's records, in the new structure, into a buffer; a few threads make
// that pass side by side, each for its own share of the tables. A full buffer,
// brought to its final form where the caller asks for one, is then one
// table: its keys are taken and sorted in memory, and
// the .dbf and .cdx are each written with one write, beside a memo file that
// took the group's memos as they came. Tables are finished and written on
// a few threads at once (each thread one table at a time, taking the next
// table to write before the next to finish; the tables are decided on on
// the calling thread only), without waiting for
// each other between the stages. Nothing is flushed per table, and no
// folder is listed: with thousands of new tables in one folder, per-table
// flushes and lookups of sibling files cost far more than the data; the
// caller makes them all durable with one flush of the file system.
#include "xbase/group_copy.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "xbase/error.h"
#include "xbase/field_codec.h"
#include "xbase/file_stamp.h"
#include "xbase/in_parallel.h"
#include "xbase/index_stamps.h"
#include "xbase/memo_file.h"
#include "xbase/new_index.h"
#include "xbase/record_mapper.h"
#include "xbase/table_file_impl.h"

namespace xbase {
namespace {

TableFileImpl& impl(TableFile& f) { return static_cast<TableFileImpl&>(f); }

uint16_t block_size_of(TableFileImpl& t) { return t.memo() ? t.memo()->block_size() : 64; }

// The file of the same table with extension `ext` (".cdx"), in the letter
// case of the table's own extension. The folder is not looked at: the
// tables written here are new.
fs::path beside(const fs::path& dbf, std::string ext) {
    const std::string own = dbf.extension().string();
    if (own.size() > 1 && std::isupper(static_cast<unsigned char>(own[1])))
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return fs::path(dbf).replace_extension(ext);
}

const char* memo_extension(MemoKind kind) { return kind == MemoKind::Dbt ? ".dbt" : ".fpt"; }

void write_whole(const fs::path& path, std::string_view bytes) {
    os::File f = os::File::create(path);
    f.write(bytes, 0);
}

// What every new table shares.
struct Form {
    TableFileImpl& source;
    DbfHeader header;     // record count and flags set per table
    int code_page;
    uint16_t block_size;
    std::vector<TagInfo> tags;   // all of them compute on the header's fields
    bool source_memos;    // the source has memo fields
};

// One new table while its records are gathered.
class NewTable final : public GroupRecords {
public:
    NewTable(const Form& form, size_t group, const fs::path& target)
        : form_(form), group_(group), target_(target), mapper_(form.source, form.header, form.code_page, target) {
        // Only a source with memos writes memos while the records come.
        if (form.source_memos) open_memo();
    }

    void add(std::string_view source_record) {
        mapper_.map(source_record, record_, memo_.get());
        records_ += std::string_view(record_).substr(0, length());
        ++count_;
    }

    size_t group() const { return group_; }
    size_t size() const override { return count_; }
    bool deleted(size_t i) const override { return record(i)[0] == kDeletedMark; }
    Value get(size_t i, size_t field) const override {
        return decode_field(record(i), form_.header, layout(field), memo_.get(), target_);
    }
    std::string str(size_t i, size_t field) const override {
        return field_text(record(i), form_.header, layout(field), memo_.get(), target_);
    }
    void set(size_t i, size_t field, const Value& v) override {
        const FieldLayout& f = layout(field);
        if (f.def.is_memo() && !memo_) throw Error(ErrorKind::InvalidArgument, target_, "no memo file while the records are gathered");
        std::string r(record(i));
        encode_field(r, form_.header, f, v, memo_.get(), target_);
        records_.replace(i * length(), length(), r);
    }
    void keep(const std::vector<size_t>& order) override {
        std::string kept;
        kept.reserve(order.size() * length());
        for (size_t i : order) kept += record(i);
        records_ = std::move(kept);
        count_ = static_cast<uint32_t>(order.size());
    }

    // Writes the table's files, the .dbf last.
    void write() {
        if (memo_) {
            memo_->flush();
            memo_.reset();
        } else if (form_.header.memo_kind() != MemoKind::None) {
            os::File m = os::File::create(memo_path());   // no memos came: an empty memo file
            MemoFile::write_empty(m, form_.header.memo_kind(), form_.block_size);
        }
        if (!form_.tags.empty()) {
            NewIndex index(form_.header, target_, form_.tags);
            for (uint32_t i = 0; i < count_; ++i) index.add(i + 1, record(i));
            write_whole(beside(target_, ".cdx"), index.file_bytes());
        }
        DbfHeader h = form_.header;
        h.record_count = count_;
        h.flags = form_.tags.empty() ? (h.flags & ~kFlagIndex) : (h.flags | kFlagIndex);
        if (h.has_memo_fields() && h.vfp()) h.flags |= kFlagMemo;
        h.store_flags();
        h.store_count_and_date();
        std::string bytes = h.raw;
        bytes.resize(h.header_length, '\0');
        bytes += records_;
        bytes += '\x1A';
        records_ = std::string();
        write_whole(target_, bytes);
    }

    // Leaves no file: the table is not written.
    void discard() {
        records_ = std::string();
        if (!memo_) return;
        memo_.reset();
        std::error_code ec;
        fs::remove(memo_path(), ec);
    }

private:
    size_t length() const { return form_.header.record_length; }
    std::string_view record(size_t i) const { return std::string_view(records_).substr(i * length(), length()); }
    const FieldLayout& layout(size_t field) const { return form_.header.fields.at(field); }
    fs::path memo_path() const { return beside(target_, memo_extension(form_.header.memo_kind())); }

    void open_memo() {
        const MemoKind kind = form_.header.memo_kind();
        if (kind == MemoKind::None) return;
        {
            os::File m = os::File::create(memo_path());
            MemoFile::write_empty(m, kind, form_.block_size);
        }
        memo_ = MemoFile::open(memo_path(), kind, target_);
    }

    const Form& form_;
    size_t group_;
    fs::path target_;
    RecordMapper mapper_;
    std::unique_ptr<MemoFile> memo_;
    std::string record_, records_;
    uint32_t count_ = 0;
};

void check_groups(const Table::RecordGroups& groups, uint32_t n) {
    for (const auto& [target, recnos] : groups) {
        if (!std::is_sorted(recnos.begin(), recnos.end()))
            throw Error(ErrorKind::InvalidArgument, target, "the records of a group must be in ascending order");
        if (!recnos.empty() && (recnos.front() < 1 || recnos.back() > n))
            throw Error(ErrorKind::InvalidArgument, target, "no such record");
    }
}

// Where the next batch ends: its records fit in memory, and the memo files
// that stay open while a source with memos is read remain well below the
// process's limits.
size_t batch_end(const Table::RecordGroups& groups, size_t begin, uint16_t record_length, bool memos_open) {
    constexpr size_t kOpenMemos = 200;
    constexpr size_t kBytes = size_t{128} << 20;
    size_t bytes = 0, end = begin;
    while (end < groups.size() && !(memos_open && end - begin >= kOpenMemos)) {
        bytes += groups[end].second.size() * record_length;
        if (end > begin && bytes > kBytes) break;
        ++end;
    }
    return end;
}

// Reads the records [first, last] of the committed table `t` from its file
// `file` in blocks, for `each(recno, bytes)`: a thread of its own can read
// beside the others, where the table's one handle cannot.
template <class Each>
void read_records(TableFileImpl& t, const os::File& file, uint32_t first, uint32_t last, Each&& each) {
    const size_t length = t.header().record_length;
    const uint32_t per_read = static_cast<uint32_t>(std::max<size_t>(1, (size_t{1} << 20) / length));
    std::string block;
    for (uint32_t from = first; from <= last && from != 0; from += per_read) {
        const uint32_t count = std::min(per_read, last - from + 1);
        block.resize(size_t{count} * length);
        if (file.read_some(block.data(), block.size(), t.header().header_length + uint64_t{from - 1} * length) != block.size())
            throw Error(ErrorKind::DamagedRecord, t.path(), "record " + std::to_string(from + count - 1) + " lies beyond the end of the file");
        for (uint32_t i = 0; i < count; ++i) each(from + i, std::string_view(block).substr(size_t{i} * length, length));
    }
}

// The file of the committed table `t`, for reading it on threads.
os::File table_file(TableFileImpl& t) {
    auto file = os::File::open_existing(t.path(), true);
    if (!file) throw Error(ErrorKind::Io, t.path(), "the table cannot be read");
    return std::move(*file);
}

// Gives each table of a batch its records (`owner`: record number -> the
// table's index in the batch, or -1), in ascending record order. A source
// without memos is read on a few threads at once, each thread for its own
// share of the tables; the memos of a source are read through its one
// handle, so such a source is read on this thread.
void fill(TableFileImpl& t, const std::vector<int32_t>& owner, std::vector<std::unique_ptr<NewTable>>& tables) {
    const uint32_t n = t.record_count();
    const size_t shares = thread_count(tables.size());
    if (t.header().has_memo_fields() || shares < 2) {
        for (uint32_t r = 1; r <= n; ++r)
            if (owner[r] >= 0) tables[static_cast<size_t>(owner[r])]->add(t.record_view(r));
        return;
    }
    const os::File file = table_file(t);
    in_parallel(shares, [&](size_t share) {
        read_records(t, file, 1, n, [&](uint32_t r, std::string_view record) {
            const int32_t o = owner[r];
            if (o >= 0 && static_cast<size_t>(o) % shares == share) tables[static_cast<size_t>(o)]->add(record);
        });
    });
}

// Files at a new table's path that the new table does not have: left from
// an older table, they would not fit.
void remove_leftovers(const fs::path& dbf, const Form& form) {
    const MemoKind kind = form.header.memo_kind();
    for (std::string_view ext : {".cdx", ".fpt", ".dbt"}) {
        const bool written = ext == ".cdx" ? !form.tags.empty() : kind != MemoKind::None && ext == memo_extension(kind);
        std::error_code ec;
        if (!written) fs::remove(beside(dbf, std::string(ext)), ec);
    }
}

// A stamp of a table holds only once the clock has moved past the table's
// last change (see index_stamps), and the tables have just been written:
// waits for the next tick of the coarse clock, a few milliseconds once.
void wait_for_clock_tick() {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    coarse_clock_past(int64_t{now.tv_sec} * 1000000000 + now.tv_nsec, 1000);
}

// The tables of one batch through their three stages: finished (on the
// helper threads, several at once), decided on (on the calling thread, in
// the order of the groups, as soon as the group is finished), written or
// discarded (on the helper threads). A helper takes a decided table
// before it finishes another, so tables do not pile up between the
// stages. The first exception of any stage is thrown on the calling
// thread once every helper has stopped.
class Stages {
public:
    Stages(std::vector<std::unique_ptr<NewTable>>& tables, const std::function<void(NewTable&)>& finish,
           const std::function<void(NewTable&, bool)>& write)
        : tables_(tables), finish_(finish), write_(write), finished_(tables.size()) {}

    // `decide(i)` for each table in order, on the calling thread; `done(n)`
    // there too, with the number of tables written so far, whenever it
    // has grown.
    void run(const std::function<bool(size_t)>& decide, const std::function<void(size_t)>& done) {
        {
            std::vector<std::jthread> helpers;
            for (size_t i = thread_count(tables_.size()); i > 0; --i) helpers.emplace_back([this] { help(); });
            decide_all(decide, done);
        }
        if (error_) std::rethrow_exception(error_);
    }

private:
    void decide_all(const std::function<bool(size_t)>& decide, const std::function<void(size_t)>& done) {
        size_t told = 0;
        std::unique_lock lock(mutex_);
        const auto tell = [&] {
            if (written_ == told) return;
            told = written_;
            if (!done) return;
            lock.unlock();
            done(told);
            lock.lock();
        };
        for (size_t i = 0; i < tables_.size() && !error_; ++i) {
            for (;;) {
                changed_.wait(lock, [&] { return finished_[i] || error_ || written_ != told; });
                tell();
                if (finished_[i] || error_) break;
            }
            if (error_) break;
            lock.unlock();
            bool keep = false;
            try {
                keep = decide(i);
            } catch (...) {
                lock.lock();
                fail(std::current_exception());
                break;
            }
            lock.lock();
            decided_.push_back({i, keep});
            changed_.notify_all();
        }
        while (!error_ && written_ < tables_.size()) {
            changed_.wait(lock, [&] { return error_ || written_ != told; });
            tell();
        }
        // The last tables may have been written while `done` ran unlocked.
        if (!error_) tell();
    }

    void help() {
        std::unique_lock lock(mutex_);
        while (!error_) {
            if (!decided_.empty()) {
                const size_t i = decided_.front().first;
                const bool keep = decided_.front().second;
                decided_.pop_front();
                if (!work(lock, [&] { write_(*tables_[i], keep); })) return;
                ++written_;
                changed_.notify_all();
            } else if (next_ < tables_.size()) {
                const size_t i = next_++;
                if (!work(lock, [&] { finish_(*tables_[i]); })) return;
                finished_[i] = true;
                changed_.notify_all();
            } else if (written_ == tables_.size()) {
                return;
            } else {
                changed_.wait(lock);
            }
        }
    }

    // Runs `step` without the lock; false when it failed.
    template <class Step>
    bool work(std::unique_lock<std::mutex>& lock, Step&& step) {
        lock.unlock();
        try {
            step();
        } catch (...) {
            lock.lock();
            fail(std::current_exception());
            return false;
        }
        lock.lock();
        return true;
    }

    void fail(std::exception_ptr e) {
        if (!error_) error_ = e;
        changed_.notify_all();
    }

    std::vector<std::unique_ptr<NewTable>>& tables_;
    const std::function<void(NewTable&)>& finish_;
    const std::function<void(NewTable&, bool)>& write_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> finished_;
    std::deque<std::pair<size_t, bool>> decided_;
    size_t next_ = 0;      // the next table to finish
    size_t written_ = 0;   // tables written or discarded
    std::exception_ptr error_;
};

// The live records of a table by the whole number in one of its fields,
// as they come.
class ByInteger {
public:
    ByInteger(const DbfHeader& h, const FieldLayout& f, MemoFile* memo, const fs::path& table)
        : h_(h), f_(f), memo_(memo), table_(table) {}

    void add(uint32_t recno, std::string_view record) {
        if (record[0] == kDeletedMark) return;
        const auto key = static_cast<int64_t>(std::llround(decode_field_number(record, h_, f_, memo_, table_)));
        if (!last_ || key != last_key_) {   // the records of one number often come together
            last_ = &groups[key];
            last_key_ = key;
        }
        last_->push_back(recno);
    }

    std::map<int64_t, std::vector<uint32_t>> groups;

private:
    const DbfHeader& h_;
    const FieldLayout& f_;
    MemoFile* memo_;
    const fs::path& table_;
    std::vector<uint32_t>* last_ = nullptr;
    int64_t last_key_ = 0;
};

}  // namespace

void copy_groups(Table& source, const Table::RecordGroups& groups, const GroupTables& form,
                 const std::function<void(size_t)>& fertig) {
    TableFileImpl& t = impl(source.file());
    t.commit();
    const uint32_t n = t.record_count();
    check_groups(groups, n);
    const Table& shape = form.structure ? *form.structure : source;
    TableFileImpl& structure = impl(shape.file());
    Form f{t, structure.header(), structure.code_page(), block_size_of(structure),
           NewIndex::declared(shape.fitting_tags(form.tags)), t.header().has_memo_fields()};
    f.header.record_count = 0;

    // Progress about a hundred times in all, however the batches fall.
    const size_t melden = std::max<size_t>(1, groups.size() / 100);
    size_t next_report = melden;
    std::vector<int32_t> owner(static_cast<size_t>(n) + 1, -1);
    std::vector<bool> written(groups.size());
    for (size_t begin = 0; begin < groups.size();) {
        const size_t end = batch_end(groups, begin, f.header.record_length, f.source_memos);
        std::vector<std::unique_ptr<NewTable>> tables;
        for (size_t g = begin; g < end; ++g) {
            remove_leftovers(groups[g].first, f);
            tables.push_back(std::make_unique<NewTable>(f, g, groups[g].first));
            for (uint32_t r : groups[g].second) owner[r] = static_cast<int32_t>(g - begin);
        }
        fill(t, owner, tables);
        for (size_t g = begin; g < end; ++g)
            for (uint32_t r : groups[g].second) owner[r] = -1;
        const std::function<void(NewTable&)> finish = [&](NewTable& table) {
            if (form.finish) form.finish(table.group(), table);
        };
        const std::function<void(NewTable&, bool)> write = [](NewTable& table, bool keep) {
            if (keep)
                table.write();
            else
                table.discard();
        };
        Stages(tables, finish, write)
            .run(
                [&](size_t i) {
                    const size_t g = begin + i;
                    return written[g] = !form.keep || form.keep(g, tables[i]->size());
                },
                [&](size_t in_batch) {
                    if (!fertig) return;
                    const size_t all = begin + in_batch;
                    for (; next_report <= all; next_report += melden) fertig(next_report);
                    if (all == groups.size() && all % melden != 0) fertig(all);
                });
        begin = end;
    }
    // The indexes match their tables as they lie on disk: a rebuild asking
    // for the same tags need not build them again.
    if (f.tags.empty()) return;
    wait_for_clock_tick();
    in_parallel(groups.size(), [&](size_t g) {
        if (written[g]) index_stamps::remember(groups[g].first, beside(groups[g].first, ".cdx"), f.tags);
    });
}

std::map<int64_t, std::vector<uint32_t>> live_records_by_integer(Table& source, size_t field) {
    TableFileImpl& t = impl(source.file());
    t.commit();
    const DbfHeader& h = t.header();
    const FieldLayout& f = h.fields.at(field);
    const uint32_t n = t.record_count();
    if (h.has_memo_fields()) {   // read through the table's handle, which reads its memos
        ByInteger all(h, f, t.memo(), t.path());
        for (uint32_t r = 1; r <= n; ++r) all.add(r, t.record_view(r));
        return std::move(all.groups);
    }
    // Each thread groups stretches of the records; the stretches are
    // joined in their order, so record numbers stay ascending.
    constexpr uint32_t kStretch = 1 << 16;
    std::vector<ByInteger> parts(n == 0 ? 0 : (n - 1) / kStretch + 1, ByInteger(h, f, nullptr, t.path()));
    const os::File file = table_file(t);
    in_parallel(parts.size(), [&](size_t s) {
        const auto first = static_cast<uint32_t>(s * kStretch + 1);
        read_records(t, file, first, std::min<uint32_t>(n, first + kStretch - 1),
                     [&](uint32_t r, std::string_view record) { parts[s].add(r, record); });
    });
    std::map<int64_t, std::vector<uint32_t>> groups;
    for (ByInteger& part : parts)
        for (auto& [key, recnos] : part.groups) {
            std::vector<uint32_t>& all = groups[key];
            if (all.empty())
                all = std::move(recnos);
            else
                all.insert(all.end(), recnos.begin(), recnos.end());
        }
    return groups;
}

void Table::copy_groups_to(const RecordGroups& groups, const std::function<void(size_t)>& fertig) {
    copy_groups(*this, groups, {}, fertig);
}

}  // namespace xbase
