// Internal: thin RAII layer over POSIX files for the table engine: exact
// positioned reads and writes, flushing, non-blocking whole-file locks, and
// a buffered sequential writer for building new files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace xbase::os {

namespace fs = std::filesystem;

// Identity of a file on this machine (device and inode).
struct FileId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    auto operator<=>(const FileId&) const = default;
};

class File {
public:
    File() = default;
    File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens for reading and writing, falling back to read-only when the file
    // is write protected. nullopt when the file does not exist.
    static std::optional<File> open_existing(const fs::path& p, bool read_only = false);
    // Creates (truncating any existing file) with the permission bits `mode`
    // (before the umask).
    static File create(const fs::path& p, unsigned mode = 0644);
    unsigned mode() const;   // permission bits

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    uint64_t size() const;
    FileId id() const;

    // Reads up to n bytes at `offset`; returns how many were there.
    size_t read_some(void* buf, size_t n, uint64_t offset) const;
    void write(const void* buf, size_t n, uint64_t offset);
    void write(std::string_view data, uint64_t offset) { write(data.data(), data.size(), offset); }
    void truncate(uint64_t size);
    void sync();
    // Starts writing the changed pages of this range to disk and returns
    // without waiting for them, so that a later sync() has less left to
    // wait for. Durability still comes from sync() alone.
    void start_writeback(uint64_t offset, uint64_t length) const;
    // One attempt, never waits: false when another open file holds a conflicting lock.
    bool try_lock(bool exclusive);
    void close();
    // Gives up ownership of the descriptor.
    int release() { int fd = fd_; fd_ = -1; return fd; }
    // Takes ownership of a descriptor.
    static File adopt(int fd, fs::path p) { return File(fd, std::move(p)); }
    bool writable() const;

private:
    File(int fd, fs::path p) : fd_(fd), path_(std::move(p)) {}
    int fd_ = -1;
    fs::path path_;
};

// Appends to a file through a large buffer.
class BufferedWriter {
public:
    BufferedWriter(File& file, uint64_t offset, size_t capacity = 1 << 20);
    void append(std::string_view data);
    void append_fill(char byte, size_t n);
    uint64_t position() const { return offset_ + buf_.size(); }
    // The end of what has gone to the file so far (the buffer not counted).
    uint64_t written() const { return offset_; }
    void flush();

private:
    File& file_;
    uint64_t offset_;
    size_t capacity_;
    std::string buf_;
};

// Flushes a folder's entries (after creating or renaming files in it).
void sync_dir(const fs::path& dir);
// Throws Error(Io) naming `p`, with the text of errno.
[[noreturn]] void fail(const fs::path& p, const std::string& what);

// Little- and big-endian integers in byte buffers.
inline uint32_t le32(const void* p) {
    auto b = static_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
}
inline uint16_t le16(const void* p) {
    auto b = static_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t be32(const void* p) {
    auto b = static_cast<const unsigned char*>(p);
    return (uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}
inline uint16_t be16(const void* p) {
    auto b = static_cast<const unsigned char*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline void put_le32(void* p, uint32_t v) {
    auto b = static_cast<unsigned char*>(p);
    b[0] = v & 0xFF; b[1] = (v >> 8) & 0xFF; b[2] = (v >> 16) & 0xFF; b[3] = (v >> 24) & 0xFF;
}
inline void put_le16(void* p, uint16_t v) {
    auto b = static_cast<unsigned char*>(p);
    b[0] = v & 0xFF; b[1] = (v >> 8) & 0xFF;
}
inline void put_be32(void* p, uint32_t v) {
    auto b = static_cast<unsigned char*>(p);
    b[0] = (v >> 24) & 0xFF; b[1] = (v >> 16) & 0xFF; b[2] = (v >> 8) & 0xFF; b[3] = v & 0xFF;
}
inline void put_be16(void* p, uint16_t v) {
    auto b = static_cast<unsigned char*>(p);
    b[0] = (v >> 8) & 0xFF; b[1] = v & 0xFF;
}

}  // namespace xbase::os
