// How many records this process has changed, appended and marked deleted,
// over every table, counted where the engine writes a record. A bulk
// operation on a whole table (append_from, copy_to, pack, a structure
// change) writes no record one by one and counts nothing: what it does
// shows in the table's structure and size.
#pragma once

#include <cstdint>

namespace xbase {

struct ChangeCounts {
    uint64_t changed = 0;
    uint64_t appended = 0;
    uint64_t deleted = 0;

    ChangeCounts operator-(const ChangeCounts& earlier) const {
        return {changed - earlier.changed, appended - earlier.appended, deleted - earlier.deleted};
    }
    bool operator==(const ChangeCounts&) const = default;
};

// The counts so far.
ChangeCounts change_counts();

namespace detail {
// Called by the engine's record writes.
void count_write(bool deleted_now, bool deleted_before);
void count_append();
}  // namespace detail

}  // namespace xbase
