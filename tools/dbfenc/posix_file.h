// A file descriptor that closes itself, with the few whole-buffer
// operations dbfenc needs. Failures throw std::runtime_error naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace dbfenc {

namespace fs = std::filesystem;

class PosixFile {
public:
    static PosixFile open_read(const fs::path& p);
    // Creates or truncates `p` with the permission bits `mode`.
    static PosixFile create(const fs::path& p, unsigned mode);

    PosixFile(PosixFile&& other) noexcept;
    PosixFile& operator=(PosixFile&&) = delete;
    ~PosixFile();

    // Reads up to n bytes (fewer only at the end of the file).
    size_t read(char* buf, size_t n);
    void write(const char* buf, size_t n);
    void write(const std::string& s) { write(s.data(), s.size()); }
    void sync();
    // The exclusive lock the table engine takes on a table file (flock),
    // tried once: false while any other handle holds the table.
    bool try_lock_exclusive();
    unsigned mode() const;   // permission bits
    uint64_t size() const;
    void close();            // reports a failing close

private:
    PosixFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    fs::path path_;
};

// Flushes a folder's entries (renames, creations) to disk.
void sync_directory(const fs::path& dir);

}  // namespace dbfenc
