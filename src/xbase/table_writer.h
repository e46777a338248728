// Internal: writes the files of a new table (dbf and memo) under temporary
// names of a FileSetReplacement, through large buffered writes, so that
// rebuilding a table streams and never holds it in memory.
#pragma once

#include <memory>
#include <string_view>

#include "xbase/dbf_header.h"
#include "xbase/file_set.h"
#include "xbase/memo_file.h"
#include "xbase/os_file.h"

namespace xbase {

class NewTableFiles {
public:
    // `header` describes the new table (its record count is ignored). When it
    // has memo fields a memo file with `block_size` is written beside it.
    NewTableFiles(FileSetReplacement& set, const fs::path& dbf, DbfHeader header, uint16_t block_size);

    const DbfHeader& header() const { return h_; }
    MemoFile* memo() { return memo_.get(); }
    std::optional<fs::path> memo_final() const { return memo_final_; }
    void add(std::string_view record);
    uint32_t count() const { return h_.record_count; }
    // Writes the header and the end mark and flushes everything to disk.
    void finish(bool synced = true);
    // An exclusive lock on the new table file, held across the renames.
    os::File lock();
    // Changes the header flags before finish().
    void set_flags(uint8_t flags) { h_.flags = flags; h_.store_flags(); }

private:
    fs::path dbf_temp_;
    DbfHeader h_;
    os::File dbf_;
    std::unique_ptr<os::BufferedWriter> out_;
    std::unique_ptr<MemoFile> memo_;
    std::optional<fs::path> memo_final_;
};

}  // namespace xbase
