#include "xbase/change_counts.h"

#include <atomic>
#include <mutex>

namespace xbase {

namespace {

// Process-wide, as the tables themselves are: several handles of one table
// and tables of several steps all add to them.
std::atomic<uint64_t> changed{0}, appended{0}, deleted{0};

struct Writes {
    std::mutex mutex;
    std::map<std::filesystem::path, TableWrites> by_table;
};

Writes& writes() {
    static Writes w;
    return w;
}

// One key per table, however its path was written: absolute, the file name
// in lower case with the extension .dbf.
std::filesystem::path table_key(const std::filesystem::path& file) {
    std::filesystem::path p = std::filesystem::absolute(file).lexically_normal();
    std::string name = p.stem().string() + ".dbf";
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return p.parent_path() / name;
}

void add(const std::filesystem::path& file, uint64_t TableWrites::*counter) {
    const std::filesystem::path key = table_key(file);
    Writes& w = writes();
    std::lock_guard lock(w.mutex);
    ++(w.by_table[key].*counter);
}

}  // namespace

ChangeCounts change_counts() { return {changed.load(), appended.load(), deleted.load()}; }

TableWrites table_writes(const std::filesystem::path& dbf) {
    const std::filesystem::path key = table_key(dbf);
    Writes& w = writes();
    std::lock_guard lock(w.mutex);
    auto it = w.by_table.find(key);
    return it == w.by_table.end() ? TableWrites{} : it->second;
}

std::map<std::filesystem::path, TableWrites> all_table_writes() {
    Writes& w = writes();
    std::lock_guard lock(w.mutex);
    return w.by_table;
}

namespace detail {

void count_write(bool deleted_now, bool deleted_before) {
    if (deleted_now && !deleted_before) ++deleted;
    else ++changed;
}

void count_append() { ++appended; }

void count_replacement(const std::filesystem::path& dbf) { add(dbf, &TableWrites::replacements); }

void count_index_write(const std::filesystem::path& cdx) { add(cdx, &TableWrites::index_writes); }

}  // namespace detail

}  // namespace xbase
