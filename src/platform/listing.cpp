// Folder listings in the order of the Windows file systems: by name without
// regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {

std::vector<Entry> detail::scan_folder(const fs::path& folder, bool include_hidden,
                                       std::string_view winpath) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) throw_errno("list folder", winpath);
    std::vector<std::pair<std::u32string, Entry>> found;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!include_hidden && is_hidden(name)) continue;
        struct stat st, lst;
        if (::fstatat(::dirfd(d), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;   // vanished while listing
        // Symbolic links count as what they point at; a dangling one as itself.
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) st = lst;
        Entry entry;
        entry.name = std::string(name);
        entry.link = S_ISLNK(lst.st_mode);
        entry.directory = S_ISDIR(st.st_mode);
        entry.size = entry.directory ? 0 : static_cast<uint64_t>(st.st_size);
        entry.read_only = !owner_writable(st);
        found.emplace_back(name_key(name), std::move(entry));
    }
    ::closedir(d);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.name < b.second.name;
    });
    std::vector<Entry> entries;
    entries.reserve(found.size());
    for (auto& f : found) entries.push_back(std::move(f.second));
    return entries;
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
