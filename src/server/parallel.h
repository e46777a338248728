// Work shared out among a few threads, each with a state of its own (a
// compressor, a buffer): jobs whose results are taken in job order with
// only a window of them done ahead, and tasks run to the first failure.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace server {

// Runs jobs 0..n-1 on `threads` threads in order of their number; take()
// returns their results in that order. At most `window` results are done
// or under way beyond the last one taken, which bounds the memory they
// hold. A job's exception is rethrown by the take() of its result. The
// destructor stops the threads (jobs under way are finished, no new ones
// start).
template <typename Result, typename State>
class OrderedPool {
public:
    using Work = std::function<Result(size_t job, State& state)>;

    OrderedPool(size_t jobs, unsigned threads, size_t window, Work work)
        : jobs_(jobs), window_(std::max<size_t>(window, 1)), work_(std::move(work)), slots_(window_) {
        for (unsigned t = 0; t < std::max(threads, 1u); ++t) threads_.emplace_back([this] { run(); });
    }

    ~OrderedPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
    }

    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    Result take() {
        std::unique_lock<std::mutex> lock(mutex_);
        Slot& slot = slots_[taken_ % window_];
        changed_.wait(lock, [&] { return slot.done; });
        slot.done = false;
        ++taken_;
        std::optional<Result> result = std::move(slot.result);
        std::exception_ptr error = slot.error;
        slot.result.reset();
        slot.error = nullptr;
        lock.unlock();
        changed_.notify_all();
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }

private:
    struct Slot {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    void run() {
        State state;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || next_ >= jobs_ || next_ < taken_ + window_; });
            if (stop_ || next_ >= jobs_) return;
            const size_t job = next_++;
            lock.unlock();
            std::optional<Result> result;
            std::exception_ptr error;
            try {
                result.emplace(work_(job, state));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            Slot& slot = slots_[job % window_];
            slot.result = std::move(result);
            slot.error = error;
            slot.done = true;
            lock.unlock();
            changed_.notify_all();
        }
    }

    const size_t jobs_;
    const size_t window_;
    Work work_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;
    size_t taken_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Runs tasks 0..n-1 on `threads` threads; after the first exception no
// new task starts, and it is rethrown once all threads are done.
template <typename State>
void run_parallel(size_t tasks, unsigned threads, const std::function<void(size_t task, State& state)>& task) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex mutex;
    auto worker = [&] {
        State state;
        for (size_t i = next++; i < tasks && !failed; i = next++) {
            try {
                task(i, state);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failed.exchange(true)) error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(threads, 1u); ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace server
