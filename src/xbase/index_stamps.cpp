#include "xbase/index_stamps.h"


#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "xbase/cdx_layout.h"
#include "xbase/file_stamp.h"
#include "xbase/os_file.h"

namespace xbase::index_stamps {
namespace {


using TableStamp = FileStamp;

std::optional<TableStamp> table_stamp(const std::filesystem::path& p) { return file_stamp(p); }

struct IndexStamp {
    uint64_t size = 0;
    uint64_t digest = 0;
    bool operator==(const IndexStamp&) const = default;
};

uint64_t digest(std::string_view bytes) {
    Digest d;
    d.add(bytes);
    return d.value();
}

// The digest of a table file, read from the disk.
std::optional<uint64_t> records_digest(const std::filesystem::path& p) {
    auto f = os::File::open_existing(p, true);
    if (!f) return std::nullopt;
    std::string head(32, '\0');
    if (f->read_some(head.data(), head.size(), 0) != head.size()) return std::nullopt;
    const uint64_t header_length = os::le16(&head[8]), record_length = os::le16(&head[10]), count = os::le32(&head[4]);
    if (header_length < 32) return std::nullopt;
    std::string header = std::move(head);   // the rest of the header after its first 32 bytes
    header.resize(header_length);
    if (f->read_some(header.data() + 32, header.size() - 32, 32) != header.size() - 32) return std::nullopt;
    const uint64_t end = header_length + count * record_length;
    RecordsDigest d;
    std::string buf(std::min<uint64_t>(end - header_length, 1 << 20), '\0');
    for (uint64_t at = header_length; at < end;) {
        const size_t n = f->read_some(buf.data(), std::min<uint64_t>(buf.size(), end - at), at);
        if (n == 0) return std::nullopt;   // shorter than its header says: no digest to trust
        d.add(std::string_view(buf.data(), n));
        at += n;
    }
    return d.value(header);
}

// Tables from this size on wait for the clock tick of their last change
// to pass before they are stamped or their records read: a tick is
// shorter than reading them, and their status then shows any later write.
constexpr uint64_t kSettleFrom = 8u << 20;

// The records digest of the table whose status is `d`, and whether that
// status alone now shows any later write: its change time lies before the
// clock read before the records were, and it is the same after them.
std::pair<std::optional<uint64_t>, bool> digest_settling(const std::filesystem::path& p, const TableStamp& d) {
    const int64_t before = d.size >= kSettleFrom ? coarse_clock_past(d.ctime_ns) : coarse_now();
    auto records = records_digest(p);
    if (!records || table_stamp(p) != d) return {std::nullopt, false};   // written while it was read
    return {records, d.ctime_ns < before};
}

// The index file is checked by its contents: it was written a moment ago,
// so its change time may still lie in the current clock tick. Once its
// change time lies before the clock read before it was read, and is the
// same after the read, any later write moves it: from then on the same
// status shows the same contents without reading them.
struct IndexRead {
    os::FileId id;
    IndexStamp stamp;
    TableStamp status;    // as it was read
    bool settled = false;
};

std::optional<IndexRead> index_stamp(const std::filesystem::path& p) {
    const int64_t now = coarse_now();
    auto before = table_stamp(p);
    auto f = os::File::open_existing(p, true);
    if (!f || !before) return std::nullopt;
    std::string bytes(f->size(), '\0');
    if (f->read_some(bytes.data(), bytes.size(), 0) != bytes.size()) return std::nullopt;
    const bool settled = before->ctime_ns < now && table_stamp(p) == before;
    return IndexRead{f->id(), IndexStamp{bytes.size(), digest(bytes)}, *before, settled};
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
    bool settled = false;                 // the stamp alone shows a later write
    std::optional<uint64_t> records;      // digest of the fields and records, when known
    IndexStamp cdx;
    std::optional<TableStamp> cdx_status;   // a status of the .cdx that shows these contents
    std::vector<TagInfo> tags;
};

std::optional<TableStamp> settled_status(const IndexRead& c) {
    if (!c.settled) return std::nullopt;
    return c.status;
}

struct Registry {
    std::mutex mutex;
    std::map<os::FileId, Entry> entries;   // by the .cdx's identity
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void Digest::add(std::string_view bytes) {
    if (pending_size_ > 0) {
        const size_t n = std::min(bytes.size(), sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, bytes.data(), n);
        pending_size_ += n;
        bytes.remove_prefix(n);
        if (pending_size_ < sizeof pending_) return;
        block(pending_);
        pending_size_ = 0;
    }
    for (; bytes.size() >= 32; bytes.remove_prefix(32)) block(bytes.data());
    std::memcpy(pending_, bytes.data(), bytes.size());
    pending_size_ = bytes.size();
}

void Digest::block(const char* p) {
    uint64_t w[4];
    std::memcpy(w, p, 32);
    for (int l = 0; l < 4; ++l) h_[l] = (h_[l] ^ w[l]) * kPrime;
}

uint64_t Digest::value() const {
    uint64_t v = h_[0];
    for (int l = 1; l < 4; ++l) v = (v ^ h_[l]) * kPrime;
    for (size_t i = 0; i < pending_size_; ++i) v = (v ^ static_cast<unsigned char>(pending_[i])) * kPrime;
    return v;
}

uint64_t RecordsDigest::value(std::string_view header) {
    Digest d = digest_;
    std::string head(header.substr(0, 32));
    head.resize(32, '\0');
    head[1] = head[2] = head[3] = head[28] = '\0';
    d.add(head);
    if (header.size() > 32) d.add(header.substr(32));
    return d.value();
}

void remember(const std::filesystem::path& dbf, const std::filesystem::path& cdx, const std::vector<TagInfo>& tags,
              std::optional<uint64_t> records) {
    Registry& r = registry();
    auto d = table_stamp(dbf);
    if (auto status = table_stamp(cdx); d && status) {
        // Told again about files it knows by a status that shows the contents.
        std::lock_guard lock(r.mutex);
        auto it = r.entries.find({status->dev, status->ino});
        if (it != r.entries.end() && it->second.cdx_status == status && it->second.dbf == *d) {
            it->second.tags = tags;
            it->second.settled = it->second.settled || settled(*d);
            return;
        }
    }
    auto c = index_stamp(cdx);
    if (!c) return;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.entries.find(c->id);
        if (!d) {
            if (it != r.entries.end()) r.entries.erase(it);
            return;
        }
        // Told again about the files it knows (a handle closing): kept as it is.
        if (it != r.entries.end() && it->second.dbf == *d && it->second.cdx == c->stamp) {
            it->second.tags = tags;
            it->second.settled = it->second.settled || settled(*d);
            if (c->settled) it->second.cdx_status = c->status;
            return;
        }
    }
    // A stamp taken in the tick of the last write says nothing alone: the
    // records are read for their digest unless the writer gave it.
    bool alone = settled(*d);
    if (!records && !alone) {
        // A large table is stamped once the tick has passed, as any other
        // stamp alone, instead of being read.
        if (d->size >= kSettleFrom && d->ctime_ns < coarse_clock_past(d->ctime_ns) && table_stamp(dbf) == d) alone = true;
        else std::tie(records, alone) = digest_settling(dbf, *d);
    }
    std::lock_guard lock(r.mutex);
    if (alone || records) r.entries[c->id] = {*d, alone, records, c->stamp, settled_status(*c), tags};
    else r.entries.erase(c->id);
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
    if (known.cdx_status != id) {
        auto c = index_stamp(cdx);
        if (!c || c->id != os::FileId{id->dev, id->ino} || c->stamp != known.cdx) return false;
        if (c->settled) {
            Registry& r = registry();
            std::lock_guard lock(r.mutex);
            auto it = r.entries.find(c->id);
            if (it != r.entries.end() && it->second.cdx == c->stamp) it->second.cdx_status = c->status;
        }
    }
    if (known.dbf == *d && known.settled) return true;
    // Written since, or written in the clock tick of the stamp: the same
    // records still give the same keys.
    if (!known.records) return false;
    auto [records, now_settled] = digest_settling(dbf, *d);
    if (!records || *records != *known.records) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find({id->dev, id->ino});
    if (it != r.entries.end() && it->second.records == records) {
        it->second.dbf = *d;
        it->second.settled = now_settled;
    }
    return true;
}

}  // namespace xbase::index_stamps
