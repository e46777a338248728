/*
 * Stores variable-length memos in a block-addressed file, where a memo is known by the number of
 * its first block. New memos collect in a tail buffer that continues the file from flushed_end_,
 * so a read or write can touch the disk, the buffer or both; read_bytes and write_bytes hide that
 * seam from the rest. open sets the block size and next free block that later calls rely on. After
 * an append, flush must run before the disk holds the new memos and the header that counts them.
 */
#include "xbase/memo_file.h"

#include <cstring>

#include "xbase/error.h"

namespace xbase {
namespace {

constexpr size_t kMemoHeader = 512;
constexpr size_t kWindow = 64 * 1024;
// Once the tail reaches 1 MiB, append flushes it, which bounds the memory a long run of appends
// holds.
constexpr size_t kFlushAt = 1 << 20;
constexpr uint16_t kDbtBlock = 512;

}  // namespace

MemoFile::MemoFile(os::File file, MemoKind kind, fs::path table)
    : file_(std::move(file)), kind_(kind), table_(std::move(table)) {}

// The error is raised against the table, with the memo file named only in its text.
void MemoFile::damaged(const std::string& what) const {
    throw Error(ErrorKind::DamagedMemo, table_, "memo file " + file_.path().filename().string() + ": " + what);
}

std::unique_ptr<MemoFile> MemoFile::open(const fs::path& memo, MemoKind kind, const fs::path& table) {
    auto f = os::File::open_existing(memo);
    if (!f) throw Error(ErrorKind::MemoMissing, table, "the memo file " + memo.filename().string() + " is missing");
    std::unique_ptr<MemoFile> m(new MemoFile(std::move(*f), kind, table));
    m->flushed_end_ = m->file_.size();
    unsigned char head[8] = {};
    // A Dbt header needs just its first 4 bytes here, while the other kind also keeps its block
    // size at offset 6.
    if (m->flushed_end_ < (kind == MemoKind::Dbt ? 4 : 8) ||
        m->file_.read_some(head, sizeof head, 0) < (kind == MemoKind::Dbt ? 4u : 8u))
        m->damaged("the header is truncated");
    if (kind == MemoKind::Dbt) {
        m->block_size_ = kDbtBlock;
        m->next_free_ = os::le32(head);
    } else {
        m->next_free_ = os::be32(head);
        m->block_size_ = os::be16(head + 6);
        if (m->block_size_ == 0) m->damaged("block size 0");
    }
    // Appends go after both the recorded next free block and the real end.
    uint64_t end_blocks = (m->flushed_end_ + m->block_size_ - 1) / m->block_size_;
    // Blocks needed to cover the 512-byte header, rounded up: 8 with 64-byte blocks, 1 with
    // 1024-byte blocks. Lower block numbers are not valid memo references.
    uint64_t first = (kMemoHeader + m->block_size_ - 1) / m->block_size_;
    // Taking the largest keeps appends off existing data when the header lags behind the file.
    // With 512-byte blocks, a recorded 2 and a file of 1600 bytes, end_blocks is 4, so the next
    // memo starts at byte 2048.
    uint64_t next = std::max<uint64_t>({m->next_free_, end_blocks, first});
    if (next > 0xFFFFFFFFull) m->damaged("the file is too large");
    m->next_free_ = static_cast<uint32_t>(next);
    return m;
}

// Outside Dbt, block_size must not be 0, since it divides here. The header is padded with zeros to
// whole blocks, so the first memo starts exactly at the end of the new file.
void MemoFile::write_empty(os::File& file, MemoKind kind, uint16_t block_size) {
    if (kind == MemoKind::Dbt) block_size = kDbtBlock;
    size_t first = (kMemoHeader + block_size - 1) / block_size;
    std::string head(first * block_size, '\0');
    if (kind == MemoKind::Dbt) {
        os::put_le32(&head[0], static_cast<uint32_t>(first));
    } else {
        os::put_be32(&head[0], static_cast<uint32_t>(first));
        os::put_be16(&head[6], block_size);
    }
    file.write(head, 0);
}

void MemoFile::read_bytes(uint64_t offset, char* out, size_t n) {
    if (offset + n > end()) damaged("a memo reaches past the end of the file");
    // Part on disk (through the read-ahead window), part in the tail buffer.
    size_t on_disk = offset >= flushed_end_ ? 0 : static_cast<size_t>(std::min<uint64_t>(n, flushed_end_ - offset));
    if (on_disk > 0) {
        if (on_disk > kWindow) {
            if (file_.read_some(out, on_disk, offset) != on_disk) damaged("short read");
        } else {
            // The window is refilled from the requested offset onwards, so the 512-byte steps of a
            // Dbt read mostly find their bytes already loaded. Near the end of the file it shrinks
            // to what was read.
            if (offset < window_offset_ || offset + on_disk > window_offset_ + window_.size()) {
                window_.resize(kWindow);
                window_.resize(file_.read_some(window_.data(), kWindow, offset));
                window_offset_ = offset;
                if (window_.size() < on_disk) damaged("short read");
            }
            std::memcpy(out, window_.data() + (offset - window_offset_), on_disk);
        }
    }
    // With flushed_end_ at 1024, a read of 100 bytes at 1000 takes 24 from disk and the other 76
    // from the start of the tail.
    if (on_disk < n) std::memcpy(out + on_disk, tail_.data() + (offset + on_disk - flushed_end_), n - on_disk);
}

void MemoFile::write_bytes(uint64_t offset, std::string_view data) {
    // The window may hold the bytes about to be overwritten, so it is dropped and the next read
    // loads them again.
    window_.clear();
    size_t on_disk = offset >= flushed_end_ ? 0 : static_cast<size_t>(std::min<uint64_t>(data.size(), flushed_end_ - offset));
    if (on_disk > 0) file_.write(data.substr(0, on_disk), offset);
    if (on_disk < data.size()) {
        uint64_t at = offset + on_disk - flushed_end_;
        std::string_view rest = data.substr(on_disk);
        if (tail_.size() < at + rest.size()) tail_.resize(at + rest.size(), '\0');
        std::memcpy(tail_.data() + at, rest.data(), rest.size());
    }
}

std::string MemoFile::read(uint32_t block, uint32_t* type) {
    uint64_t first = (kMemoHeader + block_size_ - 1) / block_size_;
    if (block < first) damaged("memo reference " + std::to_string(block) + " points into the header");
    uint64_t offset = uint64_t{block} * block_size_;
    if (offset >= end()) damaged("memo reference " + std::to_string(block) + " points past the end of the file");
    if (kind_ == MemoKind::Dbt) {
        if (type) *type = kText;
        std::string out;
        char chunk[512];
        // A Dbt memo stores no length, so it is scanned for the first 0x1A; text containing that
        // byte reads back cut short there.
        while (offset < end()) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, end() - offset));
            read_bytes(offset, chunk, n);
            for (size_t i = 0; i < n; ++i) {
                if (chunk[i] == 0x1A) {
                    out.append(chunk, i);
                    return out;
                }
            }
            out.append(chunk, n);
            offset += n;
        }
        return out;   // no terminator: the memo runs to the end of the file
    }
    char head[8];
    read_bytes(offset, head, 8);
    uint32_t length = os::be32(head + 4);
    if (type) *type = os::be32(head);
    // The 8-byte head was just read within the file, so the subtraction cannot wrap. Checking
    // before the string is allocated keeps a damaged length from asking for up to 4 GB.
    if (length > end() - offset - 8)
        damaged("memo at block " + std::to_string(block) + " claims " + std::to_string(length) +
                " bytes, more than the file holds");
    std::string out(length, '\0');
    read_bytes(offset + 8, out.data(), length);
    return out;
}

// For Dbt this reads the whole memo and adds its two terminator bytes. Otherwise it trusts the
// length in the head, so the result can exceed what the file holds and write caps it.
size_t MemoFile::stored_size(uint32_t block) {
    if (kind_ == MemoKind::Dbt) return read(block).size() + 2;
    uint64_t offset = uint64_t{block} * block_size_;
    char head[8];
    read_bytes(offset, head, 8);
    return 8 + size_t{os::be32(head + 4)};
}

std::string MemoFile::encode(std::string_view data, uint32_t type) const {
    std::string out;
    if (kind_ == MemoKind::Dbt) {
        out.reserve(data.size() + 2);
        out.append(data);
        out.append("\x1A\x1A", 2);
    } else {
        out.resize(8);
        os::put_be32(&out[0], type);
        os::put_be32(&out[4], static_cast<uint32_t>(data.size()));
        out.append(data);
    }
    return out;
}

// Returns the block the memo now occupies, which the caller must keep because it can differ from
// old_block. An old_block of 0, or one outside the memo area, leads to an append rather than an
// error.
uint32_t MemoFile::write(uint32_t old_block, std::string_view data, uint32_t type) {
    if (old_block != 0) {
        uint64_t first = (kMemoHeader + block_size_ - 1) / block_size_;
        uint64_t offset = uint64_t{old_block} * block_size_;
        if (old_block >= first && offset + 8 <= end()) {
            size_t old_stored = std::min<uint64_t>(stored_size(old_block), end() - offset);
            std::string stored = encode(data, type);
            // With 512-byte Dbt blocks, 510 characters take 512 bytes with terminators and fit
            // back into one block; 511 need a second, so a one-block memo moves to the end. Old
            // bytes left behind a shorter memo are not cleared, as reading stops at the terminator
            // or length.
            if (blocks_for(stored.size()) <= blocks_for(old_stored)) {
                write_bytes(offset, stored);
                return old_block;
            }
        }
    }
    return append(data, type);
}

uint32_t MemoFile::append(std::string_view data, uint32_t type) {
    if (data.size() > 0x7FFFFFF0u) damaged("a memo larger than 2 GB cannot be stored");
    std::string stored = encode(data, type);
    uint64_t offset = uint64_t{next_free_} * block_size_;
    if (offset < end()) damaged("the next free block lies inside the file");
    uint64_t blocks = blocks_for(stored.size());
    if (next_free_ + blocks > 0xFFFFFFFFull) damaged("the memo file is full");
    uint32_t block = next_free_;
    // Zeros fill the gap when the file does not end on a block boundary: with flushed_end_ at 1000
    // and the memo due at 1024, the tail starts with 24 of them.
    tail_.resize(static_cast<size_t>(offset - flushed_end_), '\0');
    tail_.append(stored);
    tail_.resize(tail_.size() + (blocks * block_size_ - stored.size()), '\0');
    next_free_ = static_cast<uint32_t>(next_free_ + blocks);
    header_dirty_ = true;
    if (tail_.size() >= kFlushAt) flush();
    return block;
}

// Discards buffered memos unwritten and invalidates every block number handed out before. The
// fresh header goes straight to disk, so nothing is left for flush.
void MemoFile::clear() {
    tail_.clear();
    window_.clear();
    file_.truncate(0);
    write_empty(file_, kind_, block_size_);
    flushed_end_ = file_.size();
    next_free_ = static_cast<uint32_t>((kMemoHeader + block_size_ - 1) / block_size_);
    header_dirty_ = false;
}

void MemoFile::flush() {
    // The memos go out before the header that counts them. If only this step succeeds, the old
    // header is too low, and open makes up for it from the file's real size.
    if (!tail_.empty()) {
        file_.write(tail_, flushed_end_);
        flushed_end_ += tail_.size();
        tail_.clear();
    }
    if (header_dirty_) {
        char head[4];
        if (kind_ == MemoKind::Dbt) os::put_le32(head, next_free_);
        else os::put_be32(head, next_free_);
        file_.write(head, 4, 0);
        window_.clear();
        header_dirty_ = false;
    }
}

}  // namespace xbase
