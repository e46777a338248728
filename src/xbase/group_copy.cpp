// Splitting one table into many: each group of records becomes a new table.
//
// Technique: the groups are taken in batches whose records fit in memory;
// one pass over the source in physical order (no random reads) fills each
// group's records, in the new structure, into a buffer. A full buffer,
// brought to its final form where the caller asks for one, is then one
// table: its keys are taken and sorted in memory, and
// the .dbf and .cdx are each written with one write, beside a memo file that
// took the group's memos as they came. Tables are finished and written on
// a few threads at once (each thread one table at a time; the source is
// read on the calling thread only). Nothing is flushed per table, and no
// folder is listed: with thousands of new tables in one folder, per-table
// flushes and lookups of sibling files cost far more than the data; the
// caller makes them all durable with one flush of the file system.
#include "xbase/group_copy.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "xbase/error.h"
#include "xbase/field_codec.h"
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
    NewTable(const Form& form, const fs::path& target)
        : form_(form), target_(target), mapper_(form.source, form.header, form.code_page, target) {
        // Only a source with memos writes memos while the records come.
        if (form.source_memos) open_memo();
    }

    void add(std::string_view source_record) {
        mapper_.map(source_record, record_, memo_.get());
        records_ += std::string_view(record_).substr(0, length());
        ++count_;
    }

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
    timespec now, coarse;
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (int i = 0; i < 1000; ++i) {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
        if (coarse.tv_sec > now.tv_sec || (coarse.tv_sec == now.tv_sec && coarse.tv_nsec > now.tv_nsec)) return;
        ::usleep(1000);
    }
}

// Runs work(0) ... work(count - 1) on a few threads, the calling thread
// one of them; the first exception of any of them is thrown here once all
// have stopped.
void in_parallel(size_t count, const std::function<void(size_t)>& work) {
    constexpr size_t kThreads = 4;
    const size_t threads = std::min({count, kThreads, std::max<size_t>(1, std::thread::hardware_concurrency())});
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::mutex error_mutex;
    const auto run = [&] {
        for (size_t i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(error_mutex);
                if (!error) error = std::current_exception();
                next = count;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (size_t i = 1; i < threads; ++i) helpers.emplace_back(run);
        run();
    }
    if (error) std::rethrow_exception(error);
}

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
    std::vector<int32_t> owner(static_cast<size_t>(n) + 1, -1);
    std::vector<bool> written(groups.size());
    for (size_t begin = 0; begin < groups.size();) {
        const size_t end = batch_end(groups, begin, f.header.record_length, f.source_memos);
        std::vector<std::unique_ptr<NewTable>> tables;
        for (size_t g = begin; g < end; ++g) {
            remove_leftovers(groups[g].first, f);
            tables.push_back(std::make_unique<NewTable>(f, groups[g].first));
            for (uint32_t r : groups[g].second) owner[r] = static_cast<int32_t>(g - begin);
        }
        for (uint32_t r = 1; r <= n; ++r) {
            if (owner[r] < 0) continue;
            tables[static_cast<size_t>(owner[r])]->add(t.record_view(r));
            owner[r] = -1;
        }
        // Up to the next report at a time: finished together, kept or not
        // in order, written together.
        for (size_t from = begin; from < end;) {
            const size_t to = std::min(end, (from / melden + 1) * melden);
            const auto table = [&](size_t i) -> NewTable& { return *tables[from + i - begin]; };
            if (form.finish) in_parallel(to - from, [&](size_t i) { form.finish(from + i, table(i)); });
            for (size_t g = from; g < to; ++g) written[g] = !form.keep || form.keep(g, table(g - from).size());
            in_parallel(to - from, [&](size_t i) {
                if (written[from + i])
                    table(i).write();
                else
                    table(i).discard();
            });
            if (fertig && (to % melden == 0 || to == groups.size())) fertig(to);
            from = to;
        }
        begin = end;
    }
    // The indexes match their tables as they lie on disk: a rebuild asking
    // for the same tags need not build them again.
    if (f.tags.empty()) return;
    wait_for_clock_tick();
    for (size_t g = 0; g < groups.size(); ++g)
        if (written[g]) index_stamps::remember(groups[g].first, beside(groups[g].first, ".cdx"), f.tags);
}

void Table::copy_groups_to(const RecordGroups& groups, const std::function<void(size_t)>& fertig) {
    copy_groups(*this, groups, {}, fertig);
}

}  // namespace xbase
