// The read-only attribute, kept in the owner's write permission.
#include <sys/stat.h>

#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {

namespace {

// An empty result from stat_of becomes an Error here, so callers can use the mode without a check;
// operation and winpath go into the error.
struct stat existing(const fs::path& p, std::string_view operation, std::string_view winpath) {
    auto st = detail::stat_of(p, operation, winpath);
    if (!st) throw Error(std::string(operation), std::string(winpath), "no such file or folder");
    return *st;
}

void set_writable(const fs::path& p, const struct stat& st, bool writable, std::string_view winpath) {
    // The mask drops the file type bits and keeps the permission bits. Only the owner's write bit
    // then changes: 0444 made writable gives 0644, and 0664 made read-only gives 0464, with group
    // write left on.
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = writable ? (mode | S_IWUSR) : (mode & ~S_IWUSR);
    if (wanted != mode && ::chmod(p.c_str(), wanted) != 0)
        detail::throw_errno("set read-only attribute", winpath);
}

}  // namespace

bool is_read_only(std::string_view winpath) {
    return !detail::owner_writable(existing(resolve(winpath), "read attributes", winpath));
}

void set_read_only(std::string_view winpath, bool on) {
    fs::path p = resolve(winpath);
    set_writable(p, existing(p, "set read-only attribute", winpath), !on, winpath);
}

void clear_read_only_below(std::string_view folder) {
    fs::path root = resolve(folder);
    existing(root, "clear read-only attributes", folder);
    std::error_code ec;
    // ec outlives the loop because a failed step also ends the walk; the check below tells that
    // from a normal finish. Files changed before a failure stay changed.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Symbolic links are neither followed nor changed: what they point
        // at may lie outside the folder.
        struct stat st;
        // Folders keep their mode, and an entry that lstat cannot read is skipped without ending
        // the walk.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        set_writable(it->path(), st, true, to_windows(it->path()));
    }
    if (ec) throw Error("clear read-only attributes", std::string(folder), ec.message());
}

// Unlike clear_read_only_below, this stays in one folder and does nothing when the folder is
// missing.
void clear_read_only_in(std::string_view folder) {
    fs::path dir = resolve(folder);
    auto st = detail::stat_of(dir, "clear read-only attributes", folder);
    if (!st || !S_ISDIR(st->st_mode)) return;
    for (const Entry& e : detail::scan_folder(dir, false, folder)) {
        if (e.directory || e.link || !e.read_only) continue;
        fs::path p = dir / e.name;
        set_writable(p, existing(p, "clear read-only attributes", join(folder, e.name)), true,
                     join(folder, e.name));
    }
}

}  // namespace platform
