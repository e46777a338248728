#include "xbase/change_counts.h"

#include <atomic>

namespace xbase {

namespace {

// Process-wide, as the tables themselves are: several handles of one table
// and tables of several steps all add to them.
std::atomic<uint64_t> changed{0}, appended{0}, deleted{0};

}  // namespace

ChangeCounts change_counts() { return {changed.load(), appended.load(), deleted.load()}; }

namespace detail {

void count_write(bool deleted_now, bool deleted_before) {
    if (deleted_now && !deleted_before) ++deleted;
    else ++changed;
}

void count_append() { ++appended; }

}  // namespace detail

}  // namespace xbase
