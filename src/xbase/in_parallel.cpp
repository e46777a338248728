/*
 * Hands out item numbers through one shared counter, so a thread that finishes early takes more,
 * with the calling thread working beside its helpers.
 */
#include "xbase/in_parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace xbase {

size_t thread_count(size_t work) {
    constexpr size_t kThreads = 8;
    // hardware_concurrency() may return 0, hence the floor of 1; 3 items on 16 cores give 3.
    return std::min({work, kThreads, std::max<size_t>(1, std::thread::hardware_concurrency())});
}

void in_parallel(size_t count, const std::function<void(size_t)>& work) {
    const size_t threads = thread_count(count);
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::mutex error_mutex;
    const auto run = [&] {
        for (size_t i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(error_mutex);
                if (!error) error = std::current_exception();
                // Stops the handing out: items already taken still finish, the rest are not
                // started.
                next = count;
            }
        }
    };
    {
        // Leaving this block joins the helpers, so `error` can be read below without the lock.
        std::vector<std::jthread> helpers;
        for (size_t i = 1; i < threads; ++i) helpers.emplace_back(run);
        run();
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace xbase
