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
// stamp taken in the tick of the last write, a header written again, the
// table written anew with the same records) the table is known by a digest
// of its field descriptors, record count and records, the bytes its keys
// are computed from. The .cdx, written a moment before, is known by its
// identity, size and a digest of its bytes.
#pragma once

#include <filesystem>
#include <vector>

#include "xbase/index.h"

namespace xbase::index_stamps {

// The .cdx holds exactly these tags with the keys of every record of the
// table as it now is on disk.
void remember(const std::filesystem::path& dbf, const std::filesystem::path& cdx,
              const std::vector<TagInfo>& tags);

// Whether the .cdx is one that `remember` was told about for these tags
// (definitions and options), unchanged since, and the table holds the same
// fields and records as then.
bool current(const std::filesystem::path& dbf, const std::filesystem::path& cdx,
             const std::vector<TagInfo>& tags);

}  // namespace xbase::index_stamps
