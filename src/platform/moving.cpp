// Moves of files and folders: a rename, or across file systems a copy that
// is put in place before the source goes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/charset.h"
#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {

namespace {

std::optional<struct stat> lstat_of(const fs::path& p, std::string_view operation,
                                    std::string_view winpath) {
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0) return st;
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    detail::throw_errno(operation, winpath);
}

// The last component of `to` as given, in the file system's spelling.
std::string given_name(std::string_view to) {
    while (!to.empty() && (to.back() == '\\' || to.back() == '/')) to.remove_suffix(1);
    return utf8_name(file_name_of(to));
}

// A destination that resolves to the source itself is a change of letter
// case only ("Daten" to "daten"): the move then goes to the spelling given.
bool is_case_change(const struct stat& src, const std::optional<struct stat>& dst,
                    const fs::path& resolved, std::string_view to) {
    return dst && detail::same_file(src, *dst) && resolved.filename() != given_name(to);
}

std::string both(std::string_view from, std::string_view to) {
    return std::string(from) + " -> " + std::string(to);
}

}  // namespace

void move_directory(std::string_view from, std::string_view to) {
    const char* op = "move folder";
    fs::path src = resolve(from), dst = resolve(to);
    auto sst = detail::stat_of(src, op, from);
    if (!sst || !S_ISDIR(sst->st_mode)) throw Error(op, std::string(from), "no such folder");
    auto dst_st = lstat_of(dst, op, to);
    if (is_case_change(*sst, dst_st, dst, to)) dst = dst.parent_path() / given_name(to);
    else if (dst_st) throw Error(op, std::string(to), "the destination exists");

    if (::rename(src.c_str(), dst.c_str()) == 0) {
        detail::sync_folder(dst.parent_path());
        return;
    }
    if (errno != EXDEV) detail::throw_errno(op, both(from, to));
    // Another file system: the copy is built under a hidden name and renamed
    // into place, so that a destination that exists is always complete.
    fs::path staging = dst.parent_path() / (".nox" + unique_name() + ".tmp");
    try {
        detail::copy_tree(src, staging, true, MergeHooks{}, std::string(from), std::string(to));
    } catch (...) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        throw;
    }
    if (::rename(staging.c_str(), dst.c_str()) != 0) detail::throw_errno(op, both(from, to));
    detail::sync_folder(dst.parent_path());
    std::error_code ec;
    fs::remove_all(src, ec);
    if (ec) throw Error(op, std::string(from), "copied, but the source could not be removed: " + ec.message());
}

void move_file(std::string_view from, std::string_view to) {
    const char* op = "move file";
    fs::path src = resolve(from), dst = resolve(to);
    auto sst = lstat_of(src, op, from);
    if (!sst) throw Error(op, std::string(from), "no such file");
    if (S_ISDIR(sst->st_mode)) throw Error(op, std::string(from), "is a folder");
    auto dst_st = lstat_of(dst, op, to);
    if (is_case_change(*sst, dst_st, dst, to)) {
        dst = dst.parent_path() / given_name(to);
    } else if (dst_st) {
        if (detail::same_file(*sst, *dst_st)) return;   // already where it should be
        detail::check_replaceable(*dst_st, op, to);
    }

    if (::rename(src.c_str(), dst.c_str()) == 0) {
        detail::sync_folder(dst.parent_path());
        return;
    }
    if (errno != EXDEV) detail::throw_errno(op, both(from, to));
    detail::copy_regular_file(src, dst, op, both(from, to));
    if (::unlink(src.c_str()) != 0) detail::throw_errno(op, from);
}

}  // namespace platform
