/*
 * Lists the files of a folder that fit a mask, in case-blind order. Tests on the name come first,
 * so that an entry's status is read only for a matching name whose type is unclear. Each name is
 * kept with its sort key, computed once.
 */
#include "platform/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {
namespace {

struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Whether the entry counts as a file as list() counts it: anything but a
// folder, a symbolic link as what it points at.
bool is_file(DIR* d, const dirent& e) {
    if (e.d_type == DT_DIR) return false;
    if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return true;
    struct stat st, lst;
    if (::fstatat(::dirfd(d), e.d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) return false;   // vanished while listing
    // A link whose target cannot be reached is judged by its own status, so it counts as a file.
    if (::fstatat(::dirfd(d), e.d_name, &st, 0) != 0) st = lst;
    return !S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> file_names(std::string_view folder, std::string_view mask) {
    const fs::path dir = resolve(folder);
    const auto st = detail::stat_of(dir, "list folder", folder);
    if (!st || !S_ISDIR(st->st_mode)) return {};
    const std::unique_ptr<DIR, CloseDir> d(::opendir(dir.c_str()));
    if (!d) detail::throw_errno("list folder", folder);
    std::vector<std::pair<std::u32string, std::string>> found;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || detail::is_hidden(name) || !wildcard_match(mask, name)) continue;
        if (is_file(d.get(), *e)) found.emplace_back(detail::name_key(name), std::string(name));
    }
    // Pairs compare by key, then by the name itself, so names differing only in case keep a fixed
    // order whatever readdir gives.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& f : found) names.push_back(std::move(f.second));
    return names;
}

}  // namespace platform
