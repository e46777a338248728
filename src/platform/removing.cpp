// Removal of files and folder trees.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {

namespace {

std::optional<struct stat> lstat_or_none(const fs::path& p, std::string_view operation,
                                         std::string_view winpath) {
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0) return st;
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    detail::throw_errno(operation, winpath);
}

// The file-system root, the installation root and every folder above it
// are never removed, whatever path a caller builds (an empty signature, a
// stray "..").
void refuse_if_holds_root(const fs::path& dir, std::string_view winpath) {
    std::error_code ec;
    fs::path target = fs::canonical(dir, ec);
    if (ec) return;
    fs::path cwd = fs::canonical(fs::current_path(), ec);
    auto [end_t, end_c] = std::mismatch(target.begin(), target.end(), cwd.begin(), cwd.end());
    if (target == target.root_path() || end_t == target.end())
        throw Error("remove folder", std::string(winpath),
                    "refusing to remove a folder that holds the installation root");
}

}  // namespace

void remove_file(std::string_view winpath) {
    fs::path p = resolve(winpath);
    auto st = lstat_or_none(p, "remove file", winpath);
    if (!st) return;
    if (S_ISDIR(st->st_mode)) throw Error("remove file", std::string(winpath), "is a folder");
    if (!S_ISLNK(st->st_mode)) detail::check_replaceable(*st, "remove file", winpath);
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) detail::throw_errno("remove file", winpath);
}

// Read-only files below the folder go with it: removing a folder means all of it.
void remove_directory(std::string_view winpath) {
    fs::path p = resolve(winpath);
    auto st = lstat_or_none(p, "remove folder", winpath);
    if (!st) return;
    if (S_ISLNK(st->st_mode)) {   // a link to a folder: the link goes, not what it points at
        if (::unlink(p.c_str()) != 0 && errno != ENOENT) detail::throw_errno("remove folder", winpath);
        return;
    }
    if (!S_ISDIR(st->st_mode)) throw Error("remove folder", std::string(winpath), "not a folder");
    refuse_if_holds_root(p, winpath);
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec) throw Error("remove folder", std::string(winpath), ec.message());
}

}  // namespace platform
