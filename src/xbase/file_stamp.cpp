/*
 * Takes file stamps with stat and reads the coarse real-time clock, both as nanoseconds since the
 * epoch, so that callers can compare the two directly.
 */
#include "xbase/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace xbase {

namespace {

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st;
    // Any failure of stat gives nullopt, a denied search permission as well as a missing file; a
    // symbolic link is followed to its target.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

int64_t coarse_now() {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

int64_t coarse_clock_past(int64_t ns, int max_ms) {
    int64_t now = coarse_now();
    // An equal time still waits, as a change in that same tick could carry the same stamp. After
    // `max_ms` sleeps the result may still be at or before `ns`, so callers that need certainty
    // must compare it.
    for (int i = 0; now <= ns && i < max_ms; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = coarse_now();
    }
    return now;
}

}  // namespace xbase
