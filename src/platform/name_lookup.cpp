// Finding the entry of a folder that a name denotes without regard to case.
//
// An exact match costs one lstat(). A name in other letters needs the
// folder's listing; for large folders that is read often (one sensor table
// per patient) the folded names of a folder are kept, but only while the
// folder provably has not changed: a listing is kept only when the folder's
// modification time lay well in the past when it was read, so that any later
// change gives the folder a different modification time, whatever the
// granularity of the file system's clock.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cctype>
#include <mutex>
#include <unordered_map>

#include "platform/detail.h"

namespace platform::detail {

namespace {

constexpr time_t kSettledSeconds = 2;
constexpr size_t kKeptFolders = 64;

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The folded key of a name; ASCII names without decoding (nearly all are).
std::u32string key_of(std::string_view name) {
    if (!is_ascii(name)) return name_key(name);
    std::u32string key(name.size(), U'\0');
    for (size_t i = 0; i < name.size(); ++i)
        key[i] = static_cast<char32_t>(std::toupper(static_cast<unsigned char>(name[i])));
    return key;
}

// Folded key -> the first of its case-variants in listing order (the one
// with the smallest bytes, since variants fold alike).
using FolderIndex = std::unordered_map<std::u32string, std::string>;

std::optional<FolderIndex> read_index(const fs::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    FolderIndex index;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        auto [it, added] = index.emplace(key_of(name), std::string(name));
        if (!added && name < it->second) it->second = std::string(name);
    }
    ::closedir(d);
    return index;
}

class KeptIndexes {
public:
    // The index of `dir`, read again unless a kept one is still valid.
    std::optional<std::string> find(const fs::path& dir, const struct stat& st,
                                    const std::u32string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = kept_.find(dir.string());
        if (it == kept_.end() || !unchanged(it->second.st, st)) {
            auto index = read_index(dir);
            if (!index) return std::nullopt;
            if (!settled(st)) return lookup(*index, key);
            if (kept_.size() >= kKeptFolders) kept_.clear();
            it = kept_.insert_or_assign(dir.string(), Kept{st, std::move(*index)}).first;
        }
        return lookup(it->second.index, key);
    }

private:
    struct Kept {
        struct stat st;
        FolderIndex index;
    };

    static bool unchanged(const struct stat& a, const struct stat& b) {
        return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
               a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
               a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    static bool settled(const struct stat& st) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec - st.st_mtim.tv_sec >= kSettledSeconds &&
               now.tv_sec - st.st_ctim.tv_sec >= kSettledSeconds;
    }
    static std::optional<std::string> lookup(const FolderIndex& index, const std::u32string& key) {
        auto it = index.find(key);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
};

KeptIndexes& kept_indexes() {
    static KeptIndexes kept;
    return kept;
}

}  // namespace

std::optional<std::string> find_entry(const fs::path& folder, std::string_view name) {
    fs::path dir = folder.empty() ? fs::path(".") : folder;
    std::string exact(name);
    struct stat st;
    if (::lstat((dir / exact).c_str(), &st) == 0) return exact;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return kept_indexes().find(dir, st, key_of(name));
}

}  // namespace platform::detail
