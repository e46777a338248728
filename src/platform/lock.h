// An exclusive lock on a file that another process cannot take at the same
// time (flock). The operating system releases it when the process ends in
// any way, so a killed holder never leaves it stuck.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class FileLock {
public:
    // Takes the lock on the file at `winpath` (created if missing) without
    // waiting and writes this process's id into it. nullopt when another
    // process holds it. Throws platform::Error when the file cannot be opened.
    static std::optional<FileLock> try_take(std::string_view winpath);

    // The process id the holder wrote into the lock file; 0 when it cannot be
    // read (the holder may not have written it yet).
    static long holder(std::string_view winpath);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
