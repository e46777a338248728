#include "xbase/folder_entries.h"

#include <dirent.h>
#include <sys/vfs.h>

#include <mutex>
#include <unordered_map>

#include "xbase/field.h"
#include "xbase/file_stamp.h"

namespace xbase {
namespace {

namespace fs = std::filesystem;

constexpr size_t kKeptFolders = 64;

std::string folded(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return key;
}

// Directory readers closed on every path out.
struct Dir {
    DIR* d;
    explicit Dir(const fs::path& p) : d(::opendir(p.c_str())) {}
    ~Dir() { if (d) ::closedir(d); }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
};

bool dot_entry(std::string_view name) { return name == "." || name == ".."; }

// One pass over the folder, ended at the first match.
std::optional<std::string> scan(const fs::path& dir, std::string_view name) {
    Dir d(dir);
    if (!d.d) return std::nullopt;
    while (const dirent* e = ::readdir(d.d)) {
        std::string_view entry = e->d_name;
        if (!dot_entry(entry) && same_name(entry, name)) return std::string(entry);
    }
    return std::nullopt;
}

// Folded name -> the first entry of that name in listing order.
using Listing = std::unordered_map<std::string, std::string>;

std::optional<Listing> read_listing(const fs::path& dir) {
    Dir d(dir);
    if (!d.d) return std::nullopt;
    Listing listing;
    while (const dirent* e = ::readdir(d.d)) {
        std::string_view entry = e->d_name;
        if (!dot_entry(entry)) listing.try_emplace(folded(entry), entry);
    }
    return listing;
}

// Local file systems that stamp a change with the kernel's clock at
// nanosecond resolution. Network file systems take the server's clock and
// cache attributes, so a folder's stamp there proves nothing.
bool local_fine_clock(const fs::path& dir) {
    struct statfs st;
    if (::statfs(dir.c_str(), &st) != 0) return false;
    switch (static_cast<unsigned long>(st.f_type)) {
        case 0xEF53:        // ext2, ext3, ext4
        case 0x58465342:    // xfs
        case 0x9123683E:    // btrfs
        case 0x01021994:    // tmpfs
        case 0xF2F52010:    // f2fs
            return true;
        default:
            return false;
    }
}

// Whether a later change of the folder must give another stamp than `s`,
// taken after the coarse clock showed `before`: the change is stamped at
// that clock's time or later, which lies past both of the folder's times.
// Times in whole milliseconds betray a file system (or an ext3 without
// room for nanoseconds) that rounds them, where that would not hold.
bool provably_current(const FileStamp& s, int64_t before) {
    constexpr int64_t kMillisecond = 1000000;
    return s.mtime_ns < before && s.ctime_ns < before && s.mtime_ns % kMillisecond != 0 &&
           s.ctime_ns % kMillisecond != 0;
}

std::optional<std::string> find_in(const Listing& listing, std::string_view name) {
    auto it = listing.find(folded(name));
    if (it == listing.end()) return std::nullopt;
    return it->second;
}

class KeptListings {
public:
    std::optional<std::string> find(const fs::path& dir, std::string_view name) {
        const int64_t before = coarse_now();
        const std::optional<FileStamp> stamp = file_stamp(dir);
        if (!stamp) return std::nullopt;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = kept_.find(dir.native());
            if (it != kept_.end() && it->second.stamp == *stamp) return find_in(it->second.listing, name);
        }
        if (!provably_current(*stamp, before) || !local_fine_clock(dir)) return scan(dir, name);
        std::optional<Listing> listing = read_listing(dir);
        if (!listing) return std::nullopt;
        std::optional<std::string> found = find_in(*listing, name);
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.size() >= kKeptFolders) kept_.clear();
        kept_.insert_or_assign(dir.native(), Kept{*stamp, std::move(*listing)});
        return found;
    }

private:
    struct Kept {
        FileStamp stamp;
        Listing listing;
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
};

KeptListings& kept_listings() {
    static KeptListings kept;
    return kept;
}

}  // namespace

std::optional<std::string> entry_in_any_case(const fs::path& folder, std::string_view name) {
    return kept_listings().find(folder.empty() ? fs::path(".") : folder, name);
}

}  // namespace xbase
