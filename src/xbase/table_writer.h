// Internal: writes the files of a new table (dbf, memo and, when asked for,
// its structural index) under temporary names of a FileSetReplacement,
// through large buffered writes, so that rebuilding a table streams and
// never holds it in memory.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "xbase/dbf_header.h"
#include "xbase/file_set.h"
#include "xbase/index_stamps.h"
#include "xbase/memo_file.h"
#include "xbase/new_index.h"
#include "xbase/os_file.h"

namespace xbase {

class NewTableFiles {
public:
    // `header` describes the new table (its record count is ignored). When it
    // has memo fields a memo file with `block_size` is written beside it.
    NewTableFiles(FileSetReplacement& set, const fs::path& dbf, DbfHeader header, uint16_t block_size);
    // Lets go of the old files it holds (see old_files_) on a thread of their own.
    ~NewTableFiles();
    NewTableFiles(const NewTableFiles&) = delete;
    NewTableFiles& operator=(const NewTableFiles&) = delete;

    const DbfHeader& header() const { return h_; }
    MemoFile* memo() { return memo_.get(); }
    std::optional<fs::path> memo_final() const { return memo_final_; }
    // Builds the index of these tags from the records as they are added
    // (before the first add); finish() puts it into the set, or, when no
    // tag computes on the new fields, removes the old one with the set.
    void build_index(const std::vector<TagInfo>& tags);
    void add(std::string_view record);
    uint32_t count() const { return h_.record_count; }
    // Writes the header, the end mark and the index and flushes everything
    // to disk.
    void finish(bool synced = true);
    // The digest of the records and header written (after finish), for the
    // index stamps.
    uint64_t records_digest() const { return records_digest_; }
    // An exclusive lock on the new table file, held across the renames.
    os::File lock();
    // Changes the header flags before finish().
    void set_flags(uint8_t flags) { h_.flags = flags; h_.store_flags(); }

private:
    std::optional<os::File> finish_index();
    void hold_old_files();

    FileSetReplacement& set_;
    fs::path dbf_final_;
    fs::path dbf_temp_;
    DbfHeader h_;
    os::File dbf_;
    std::unique_ptr<os::BufferedWriter> out_;
    std::unique_ptr<MemoFile> memo_;
    std::optional<fs::path> memo_final_;
    std::unique_ptr<NewIndex> index_;
    index_stamps::RecordsDigest digest_;
    uint64_t written_back_ = 0;   // the table file up to here is on its way to disk
    uint64_t records_digest_ = 0;
    // The large files this set replaces, held open read-only. When the last
    // handle of a replaced file closes, the system frees its blocks and
    // cached pages, a few milliseconds per ten megabytes; held here, that
    // happens on a thread of its own when this writer goes, not in the
    // table's reload after the renames.
    std::vector<os::File> old_files_;
};

}  // namespace xbase
