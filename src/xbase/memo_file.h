// Internal: memo files. FPT (Visual FoxPro, FoxPro 2.x): a 512-byte header
// with the next free block and the block size, then blocks that start with
// type and length. DBT (dBase III): 512-byte blocks, each memo ended by
// 0x1A 0x1A. Appends are buffered and written on flush(); reads see them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/dbf_header.h"
#include "xbase/os_file.h"

namespace xbase {

namespace fs = std::filesystem;

class MemoFile {
public:
    static constexpr uint32_t kText = 1;
    static constexpr uint32_t kBinary = 0;

    // `table` is named in errors. Throws MemoMissing / DamagedMemo.
    static std::unique_ptr<MemoFile> open(const fs::path& memo, MemoKind kind, const fs::path& table);
    // Writes the header of an empty memo file.
    static void write_empty(os::File& file, MemoKind kind, uint16_t block_size);

    const fs::path& path() const { return file_.path(); }
    uint16_t block_size() const { return block_size_; }

    // Contents of the memo that starts at `block`; `type` gets its block type.
    std::string read(uint32_t block, uint32_t* type = nullptr);
    // Stores a memo and returns its first block: in place when it still fits
    // the blocks of `old_block` (0: none), else in new blocks at the end.
    uint32_t write(uint32_t old_block, std::string_view data, uint32_t type);
    uint32_t append(std::string_view data, uint32_t type);
    // Removes every memo (zap).
    void clear();
    void flush();
    void sync() { flush(); file_.sync(); }
    // The file handed to the disk without waiting for it, so that a sync of
    // several files waits for them together (only a hint: sync() makes it
    // durable).
    void start_writeback() { flush(); file_.start_writeback(0, 0); }

private:
    MemoFile(os::File file, MemoKind kind, fs::path table);
    uint64_t end() const { return flushed_end_ + tail_.size(); }
    void read_bytes(uint64_t offset, char* out, size_t n);
    void write_bytes(uint64_t offset, std::string_view data);
    size_t blocks_for(size_t stored) const { return (stored + block_size_ - 1) / block_size_; }
    // Bytes a memo occupies on disk (header or terminator included).
    size_t stored_size(uint32_t block);
    std::string encode(std::string_view data, uint32_t type) const;
    [[noreturn]] void damaged(const std::string& what) const;

    os::File file_;
    MemoKind kind_;
    fs::path table_;
    uint16_t block_size_ = 64;
    uint32_t next_free_ = 0;
    uint64_t flushed_end_ = 0;   // bytes on disk (the file size)
    std::string tail_;           // appended bytes not yet on disk
    bool header_dirty_ = false;
    uint64_t window_offset_ = 0; // read-ahead window over the bytes on disk
    std::string window_;
};

}  // namespace xbase
