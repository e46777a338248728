// Folder listings in the order of the Windows file systems: by name without
// regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/detail.h"
#include "platform/file_names.h"
#include "platform/paths.h"

namespace platform {
namespace {

struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
};

// What `take(folder, entry)` makes of each entry of the folder (nullopt:
// passed over), by name without regard to case, "." and ".." and, unless
// asked for, hidden entries left out.
template <typename T, typename Take>
std::vector<T> by_name(const fs::path& folder, bool include_hidden, std::string_view winpath, Take take) {
    const std::unique_ptr<DIR, CloseDir> d(::opendir(folder.c_str()));
    if (!d) detail::throw_errno("list folder", winpath);
    std::vector<std::pair<std::pair<std::u32string, std::string>, T>> found;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!include_hidden && detail::is_hidden(name)) continue;
        if (std::optional<T> t = take(d.get(), *e))
            found.emplace_back(std::pair{detail::name_key(name), std::string(name)}, std::move(*t));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// The entry's status and that of what it points at (a dangling link: its
// own); false when it vanished while the folder was read.
bool status_of(DIR* d, const dirent& e, struct stat& st, struct stat& lst) {
    if (::fstatat(::dirfd(d), e.d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (::fstatat(::dirfd(d), e.d_name, &st, 0) != 0) st = lst;
    return true;
}

}  // namespace

std::vector<Entry> detail::scan_folder(const fs::path& folder, bool include_hidden,
                                       std::string_view winpath) {
    return by_name<Entry>(folder, include_hidden, winpath, [](DIR* d, const dirent& e) -> std::optional<Entry> {
        struct stat st, lst;
        if (!status_of(d, e, st, lst)) return std::nullopt;
        // Symbolic links count as what they point at; a dangling one as itself.
        Entry entry;
        entry.name = e.d_name;
        entry.link = S_ISLNK(lst.st_mode);
        entry.directory = S_ISDIR(st.st_mode);
        entry.size = entry.directory ? 0 : static_cast<uint64_t>(st.st_size);
        entry.read_only = !owner_writable(st);
        return entry;
    });
}

std::vector<std::string> file_names(std::string_view folder, std::string_view mask) {
    const fs::path dir = resolve(folder);
    const auto st = detail::stat_of(dir, "list folder", folder);
    if (!st || !S_ISDIR(st->st_mode)) return {};
    return by_name<std::string>(dir, false, folder, [&](DIR* d, const dirent& e) -> std::optional<std::string> {
        if (!wildcard_match(mask, e.d_name) || e.d_type == DT_DIR) return std::nullopt;
        // The folder tells the kind of most entries; a link, or a file
        // system that does not tell, is looked at as list() looks at it.
        if (e.d_type == DT_LNK || e.d_type == DT_UNKNOWN) {
            struct stat st, lst;
            if (!status_of(d, e, st, lst) || S_ISDIR(st.st_mode)) return std::nullopt;
        }
        return std::string(e.d_name);
    });
}

std::vector<Entry> list(std::string_view folder, std::string_view mask, ListKind kind) {
    fs::path dir = resolve(folder);
    auto st = detail::stat_of(dir, "list folder", folder);
    if (!st || !S_ISDIR(st->st_mode)) return {};
    std::vector<Entry> entries;
    for (Entry& e : detail::scan_folder(dir, false, folder)) {
        if (kind == ListKind::Files && e.directory) continue;
        if (kind == ListKind::Directories && !e.directory) continue;
        if (!wildcard_match(mask, e.name)) continue;
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace platform
