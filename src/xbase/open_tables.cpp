#include "xbase/open_tables.h"

#include <map>
#include <mutex>

namespace xbase::open_tables {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<os::FileId, std::weak_ptr<TableFileImpl>> files;

    void purge() {
        for (auto it = files.begin(); it != files.end();) it = it->second.expired() ? files.erase(it) : std::next(it);
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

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

}  // namespace xbase::open_tables
