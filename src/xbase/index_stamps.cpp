#include "xbase/index_stamps.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// FNV-1a over 64-bit words, in four interleaved lanes so that the
// multiplications need not wait for each other: any change to the bytes
// shows. Pieces of the same sizes give the same digest.
class Digest {
public:
    void add(std::string_view bytes) {
        size_t i = 0;
        for (; i + 32 <= bytes.size(); i += 32) {
            uint64_t w[4];
            std::memcpy(w, bytes.data() + i, 32);
            for (int l = 0; l < 4; ++l) h_[l] = (h_[l] ^ w[l]) * kPrime;
        }
        for (; i < bytes.size(); ++i) h_[0] = (h_[0] ^ static_cast<unsigned char>(bytes[i])) * kPrime;
    }
    uint64_t value() const {
        uint64_t v = h_[0];
        for (int l = 1; l < 4; ++l) v = (v ^ h_[l]) * kPrime;
        return v;
    }

private:
    static constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t h_[4] = {14695981039346656037ull, 14695981039346656037ull ^ 1, 14695981039346656037ull ^ 2,
                      14695981039346656037ull ^ 3};
};

uint64_t digest(std::string_view bytes) {
    Digest d;
    d.add(bytes);
    return d.value();
}

// What the keys of a table's records depend on: the field descriptors, the
// record count and the records, read from the file. The date of the last
// change and the flags (index, memo) are left out, so that a header
// written again or a table written anew with the same records gives the
// same digest.
std::optional<uint64_t> records_digest(const std::filesystem::path& p) {
    auto f = os::File::open_existing(p, true);
    if (!f) return std::nullopt;
    std::string head(32, '\0');
    if (f->read_some(head.data(), head.size(), 0) != head.size()) return std::nullopt;
    const uint64_t header_length = os::le16(&head[8]), record_length = os::le16(&head[10]), count = os::le32(&head[4]);
    head[1] = head[2] = head[3] = head[28] = '\0';
    Digest h;
    h.add(head);
    const uint64_t end = header_length + count * record_length;
    std::string buf(std::min<uint64_t>(end, 1 << 20), '\0');
    for (uint64_t at = 32; at < end;) {
        const size_t n = f->read_some(buf.data(), std::min<uint64_t>(buf.size(), end - at), at);
        if (n == 0) return std::nullopt;   // shorter than its header says: no digest to trust
        h.add(std::string_view(buf.data(), n));
        at += n;
    }
    return h.value();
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
    bool settled = false;    // the stamp alone shows a later write
    uint64_t records = 0;    // digest of the fields and records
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
    auto c = index_stamp(cdx);
    if (!c) return;
    Registry& r = registry();
    auto d = table_stamp(dbf);
    {
        std::lock_guard lock(r.mutex);
        auto it = r.entries.find(c->first);
        if (!d) {
            if (it != r.entries.end()) r.entries.erase(it);
            return;
        }
        // Told again about the files it knows (a handle closing): no new digest.
        if (it != r.entries.end() && it->second.dbf == *d && it->second.cdx == c->second) {
            it->second.tags = tags;
            it->second.settled = it->second.settled || settled(*d);
            return;
        }
    }
    auto records = records_digest(dbf);
    const bool still = records && table_stamp(dbf) == d;   // nobody wrote while it was read
    std::lock_guard lock(r.mutex);
    if (still) r.entries[c->first] = {*d, settled(*d), *records, c->second, tags};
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
    if (known.cdx.size != id->size || !same_tags(known.tags, tags)) return false;
    auto c = index_stamp(cdx);
    if (!c || c->first != os::FileId{id->dev, id->ino} || c->second != known.cdx) return false;
    if (known.dbf == *d && known.settled) return true;
    // Written since, or written in the clock tick of the stamp: the same
    // records still give the same keys.
    auto records = records_digest(dbf);
    if (!records || *records != known.records || table_stamp(dbf) != d) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(c->first);
    if (it != r.entries.end() && it->second.records == *records) {
        it->second.dbf = *d;
        it->second.settled = settled(*d);
    }
    return true;
}

}  // namespace xbase::index_stamps
