// What the file system shows of a change to a file or folder: its identity,
// size, modification and change time. The change time comes from the
// kernel's coarse clock, so two writes within one tick of it may leave the
// same stamp; once that clock has moved past a stamp's change time, any
// later change gives another stamp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace xbase {

struct FileStamp {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of what is at `path` now (nullopt when nothing is there).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// The coarse clock change times are taken from, in nanoseconds.
int64_t coarse_now();

// The coarse clock once it has passed `ns`, waiting a millisecond at a
// time, at most `max_ms` of them (a tick is a few milliseconds).
int64_t coarse_clock_past(int64_t ns, int max_ms = 50);

// Whether a later change of what `s` was taken of must give another stamp.
inline bool settled(const FileStamp& s) { return s.ctime_ns < coarse_now(); }

}  // namespace xbase
