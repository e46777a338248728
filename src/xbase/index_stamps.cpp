#include "xbase/index_stamps.h"

#include <sys/stat.h>
#include <time.h>

#include <map>
#include <mutex>
#include <cstring>
#include <optional>
#include <string>

#include "xbase/cdx_layout.h"
#include "xbase/os_file.h"

namespace xbase::index_stamps {
namespace {

struct TableStamp {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const TableStamp&) const = default;
};

struct IndexStamp {
    uint64_t size = 0;
    uint64_t digest = 0;
    bool operator==(const IndexStamp&) const = default;
};

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

std::optional<TableStamp> table_stamp(const std::filesystem::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return TableStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// Whether a later write to the table must give it another change time: the
// clock has moved on since its last change.
bool settled(const TableStamp& s) {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return s.ctime_ns < nanoseconds(now);
}

// FNV-1a over 64-bit words: any change to the file's bytes shows.
uint64_t digest(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return h;
}

// The index file is checked by its contents: it was written a moment ago,
// so its change time may still lie in the current clock tick.
std::optional<std::pair<os::FileId, IndexStamp>> index_stamp(const std::filesystem::path& p) {
    auto f = os::File::open_existing(p, true);
    if (!f) return std::nullopt;
    std::string bytes(f->size(), '\0');
    if (f->read_some(bytes.data(), bytes.size(), 0) != bytes.size()) return std::nullopt;
    return std::pair{f->id(), IndexStamp{bytes.size(), digest(bytes)}};
}

// The same tags as far as the written file goes: the index writer takes
// only the unique and candidate bits of the options.
bool same_tags(const std::vector<TagInfo>& a, const std::vector<TagInfo>& b) {
    constexpr uint8_t kKept = cdx::kOptUnique | cdx::kOptCandidate;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].def != b[i].def || (a[i].options & kKept) != (b[i].options & kKept)) return false;
    return true;
}

struct Entry {
    TableStamp dbf;
    IndexStamp cdx;
    std::vector<TagInfo> tags;
};

struct Registry {
    std::mutex mutex;
    std::map<os::FileId, Entry> entries;   // by the .cdx's identity
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void remember(const std::filesystem::path& dbf, const std::filesystem::path& cdx, const std::vector<TagInfo>& tags) {
    auto d = table_stamp(dbf);
    auto c = index_stamp(cdx);
    if (!c) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (d && settled(*d)) r.entries[c->first] = {*d, c->second, tags};
    else r.entries.erase(c->first);
}

bool current(const std::filesystem::path& dbf, const std::filesystem::path& cdx, const std::vector<TagInfo>& tags) {
    auto d = table_stamp(dbf);
    auto id = table_stamp(cdx);
    if (!d || !id) return false;
    Entry known;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.entries.find({id->dev, id->ino});
        if (it == r.entries.end()) return false;
        known = it->second;
    }
    if (known.dbf != *d || known.cdx.size != id->size || !same_tags(known.tags, tags)) return false;
    auto c = index_stamp(cdx);
    return c && c->first == os::FileId{id->dev, id->ino} && c->second == known.cdx;
}

}  // namespace xbase::index_stamps
