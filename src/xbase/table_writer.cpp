#include "xbase/table_writer.h"

#include <system_error>
#include <thread>

#include "xbase/error.h"
#include "xbase/table_file_impl.h"

namespace xbase {

namespace {

// A large table goes to disk while it is written, in steps of this size, so
// that the flush at its end has little left to wait for.
constexpr uint64_t kWritebackStep = 16 << 20;

// Replaced files smaller than this together are let go where they are:
// freeing them costs less than starting a thread.
constexpr uint64_t kReleaseAsideFrom = 1 << 20;

}  // namespace

NewTableFiles::NewTableFiles(FileSetReplacement& set, const fs::path& dbf, DbfHeader header, uint16_t block_size)
    : set_(set), dbf_final_(dbf), h_(std::move(header)) {
    h_.record_count = 0;
    if (h_.has_memo_fields() && h_.vfp()) h_.flags |= kFlagMemo;
    h_.store_flags();
    dbf_temp_ = set.add(dbf);
    dbf_ = os::File::create(dbf_temp_);
    out_ = std::make_unique<os::BufferedWriter>(dbf_, h_.header_length, 4 << 20);
    MemoKind kind = h_.memo_kind();
    if (kind != MemoKind::None) {
        memo_final_ = sibling_path(dbf, kind == MemoKind::Dbt ? "dbt" : "fpt");
        fs::path temp = set.add(*memo_final_);
        {
            os::File m = os::File::create(temp);
            MemoFile::write_empty(m, kind, block_size ? block_size : 64);
        }
        memo_ = MemoFile::open(temp, kind, dbf);
    }
    hold_old_files();
}

NewTableFiles::~NewTableFiles() {
    if (old_files_.empty()) return;
    try {
        std::thread([files = std::move(old_files_)]() mutable { files.clear(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the files are let go here instead.
    }
}

void NewTableFiles::hold_old_files() {
    auto dbf = os::File::open_existing(dbf_final_, true);
    if (!dbf) return;
    uint64_t size = dbf->size();
    old_files_.push_back(std::move(*dbf));
    // The siblings by the case of the table's own extension (a sibling named
    // otherwise is simply let go where it is).
    static constexpr const char* kLower[] = {".fpt", ".dbt", ".cdx"};
    static constexpr const char* kUpper[] = {".FPT", ".DBT", ".CDX"};
    const std::string ext = dbf_final_.extension().string();
    const bool upper = !ext.empty() && ext.back() >= 'A' && ext.back() <= 'Z';
    for (const char* sibling : upper ? kUpper : kLower) {
        const fs::path p = fs::path(dbf_final_).replace_extension(sibling);
        auto f = os::File::open_existing(p, true);
        if (!f) continue;
        size += f->size();
        old_files_.push_back(std::move(*f));
    }
    if (size < kReleaseAsideFrom) old_files_.clear();
}

void NewTableFiles::build_index(const std::vector<TagInfo>& tags) {
    index_ = std::make_unique<NewIndex>(h_, dbf_final_, tags);
}

void NewTableFiles::add(std::string_view record) {
    if (h_.record_count == 0xFFFFFFFFu) throw Error(ErrorKind::InvalidArgument, dbf_temp_, "the table is full");
    record = record.substr(0, h_.record_length);
    out_->append(record);
    digest_.add(record);
    ++h_.record_count;
    if (index_) index_->add(h_.record_count, record);
    if (out_->written() - written_back_ >= kWritebackStep) {
        dbf_.start_writeback(written_back_, out_->written() - written_back_);
        written_back_ = out_->written();
    }
}

// The index goes into the set beside the table; without a tag that fits
// the new fields the old index leaves with the set. Returns the file
// written, still to be flushed.
std::optional<os::File> NewTableFiles::finish_index() {
    const fs::path cdx = sibling_path(dbf_final_, "cdx");
    if (index_->empty()) {
        h_.flags &= static_cast<uint8_t>(~kFlagIndex);
        if (file_exists(cdx)) set_.remove_on_commit(cdx);
        return std::nullopt;
    }
    h_.flags |= kFlagIndex;
    os::File f = os::File::create(set_.add(cdx));
    f.write(index_->file_bytes(), 0);
    return f;
}

void NewTableFiles::finish(bool synced) {
    std::optional<os::File> cdx;
    if (index_) cdx = finish_index();
    h_.store_flags();
    out_->append(std::string_view("\x1A", 1));
    out_->flush();
    h_.store_count_and_date();
    dbf_.write(h_.raw, 0);
    records_digest_ = digest_.value(h_.raw);
    if (!synced) {
        if (memo_) memo_->flush();
        return;
    }
    // Every file goes to the disk first, then each is waited for: the
    // flushes overlap instead of following one another.
    if (cdx) cdx->start_writeback(0, 0);
    if (memo_) memo_->start_writeback();
    dbf_.start_writeback(written_back_, 0);
    if (memo_) memo_->sync();
    dbf_.sync();
    if (cdx) cdx->sync();
}

os::File NewTableFiles::lock() {
    auto f = os::File::open_existing(dbf_temp_, true);
    if (!f || !f->try_lock(true)) throw Error(ErrorKind::Io, dbf_temp_, "cannot lock the new table file");
    return std::move(*f);
}

}  // namespace xbase
