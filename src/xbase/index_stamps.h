// Internal: the .cdx files this process wrote, each with a stamp of its
// table and of itself taken when it was known to hold exactly the keys of
// the table's records. Asking for the same tags again on a table whose
// records are still the same is then a no-op instead of a second identical
// build: the update rebuilds every index of a data directory several times
// in a row, and most tables do not change in between.
//
// A table is known first by the device, inode, size, modification and
// change time (in nanoseconds) of its .dbf: any write to it, by this
// process or another, moves its change time, which no program can set
// back. That stamp alone counts only when the time lies before the
// kernel's coarse clock at the moment the stamp is taken, so that a later
// write in the same clock tick cannot leave it as it was. Otherwise (a
// stamp taken in the tick of the last write, a table written anew with the
// same records) the table is known by a digest of its field descriptors,
// record count and records, the bytes its keys are computed from, when one
// was taken: the table writer gives it for the files it writes, and a stamp
// taken in the tick of the last write reads the table for it. A table
// written to after a stamp that needs no digest is built again. The .cdx,
// written a moment before, is known by its identity, size and a digest of
// its bytes, and by its status alone once its change time has settled in
// the same way. A large table is not read for its digest when it is
// stamped in the tick of its last write: the stamp waits for that tick to
// pass, at most a few milliseconds, and is then taken by the status alone,
// as a stamp taken a tick later would be.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "xbase/index.h"

namespace xbase::index_stamps {

// FNV-1a over 64-bit words, in four interleaved lanes so that the
// multiplications need not wait for each other: any change to the bytes
// shows. The same bytes give the same digest however they are cut.
class Digest {
public:
    void add(std::string_view bytes);
    uint64_t value() const;

private:
    static constexpr uint64_t kPrime = 1099511628211ull;
    static constexpr uint64_t kBasis = 14695981039346656037ull;
    void block(const char* p);
    uint64_t h_[4] = {kBasis, kBasis ^ 1, kBasis ^ 2, kBasis ^ 3};
    char pending_[32] = {};
    size_t pending_size_ = 0;
};

// The digest of what a table's keys are computed from: the records, then
// the header (field descriptors and record count; the date of the last
// change and the flags left out). Built by whoever streams the records:
// the table writer as it writes them.
class RecordsDigest {
public:
    // The bytes of the records, from the end of the header on, in order.
    void add(std::string_view records) { digest_.add(records); }
    // `header`: the whole header as on disk.
    uint64_t value(std::string_view header);

private:
    Digest digest_;
};

// The .cdx holds exactly these tags with the keys of every record of the
// table as it now is on disk. `records`: the table's RecordsDigest when
// the caller has it; without it the table is read for it when its stamp
// alone cannot show a later write.
void remember(const std::filesystem::path& dbf, const std::filesystem::path& cdx,
              const std::vector<TagInfo>& tags, std::optional<uint64_t> records = std::nullopt);

// Whether the .cdx is one that `remember` was told about for these tags
// (definitions and options), unchanged since, and the table holds the same
// fields and records as then.
bool current(const std::filesystem::path& dbf, const std::filesystem::path& cdx,
             const std::vector<TagInfo>& tags);

}  // namespace xbase::index_stamps
