// Work spread over a few threads of this process.
#pragma once

#include <cstddef>
#include <functional>

namespace xbase {

// How many threads work on `work` items at once: enough that file creates,
// index builds and the callers' work on records overlap, few enough for a
// machine that runs other programs too.
size_t thread_count(size_t work);

// Runs work(0) ... work(count - 1) on a few threads, the calling thread one
// of them, in no set order; `work` may touch only what belongs to its item.
// The first exception of any of them is thrown here once all have stopped.
void in_parallel(size_t count, const std::function<void(size_t)>& work);

}  // namespace xbase
