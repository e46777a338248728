#include "xbase/open_tables.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "xbase/table_file_impl.h"

namespace xbase::open_tables {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<os::FileId, std::weak_ptr<TableFileImpl>> files;
    std::atomic<uint64_t> changes = 0;   // asked at every change, so no lock

    void purge() {
        for (auto it = files.begin(); it != files.end();) it = it->second.expired() ? files.erase(it) : std::next(it);
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

// The changes begun on this thread. A thread that ends leaves none of its
// tables' changes buffered: tables it handed on still open get their files
// written as it goes.
struct ThreadChanges {
    uint64_t last = 0;   // the number (next_change()) of the latest table to begin buffering here
    ~ThreadChanges() {
        if (last == 0) return;
        try {
            commit_pending();
        } catch (...) {
            // Nobody to report to; each table commits again when its last handle closes.
        }
    }
};
thread_local ThreadChanges t_changes;

}  // namespace

std::shared_ptr<TableFileImpl> find(os::FileId id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.files.find(id);
    return it == r.files.end() ? nullptr : it->second.lock();
}

void add(os::FileId id, const std::shared_ptr<TableFileImpl>& file) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.purge();
    r.files[id] = file;
}

void rekey(os::FileId old_id, os::FileId new_id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.files.find(old_id);
    if (it == r.files.end()) return;
    auto file = it->second;
    r.files.erase(it);
    r.files[new_id] = file;
}

uint64_t next_change() { return t_changes.last = ++registry().changes; }

bool started_after(uint64_t since) { return t_changes.last > since; }

void commit_pending(uint64_t before) {
    // Every open table is held while the lock is taken: one whose last
    // handle goes meanwhile closes below, outside the lock.
    std::vector<std::shared_ptr<TableFileImpl>> open;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [id, weak] : r.files)
            if (auto file = weak.lock()) open.push_back(std::move(file));
    }
    // Only this thread's: another thread's tables are that thread's to
    // write, while it may be changing them.
    const std::thread::id here = std::this_thread::get_id();
    std::vector<std::shared_ptr<TableFileImpl>> pending;
    for (auto& file : open) {
        const uint64_t since = file->pending_since();
        if (since != 0 && since < before && file->pending_thread() == here) pending.push_back(std::move(file));
    }
    std::sort(pending.begin(), pending.end(),
              [](const auto& a, const auto& b) { return a->pending_since() < b->pending_since(); });
    for (const auto& file : pending) file->commit();
}

}  // namespace xbase::open_tables
