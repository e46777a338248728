// Copies of files and folder trees. Names in the destination are matched
// without regard to case, so a copy replaces "SYSTEM\DICTION.DBF" instead of
// putting "system\diction.dbf" beside it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {

namespace {

void ensure_folder(const fs::path& dir, const std::string& winpath) {
    if (auto st = detail::stat_of(dir, "create folder", winpath)) {
        if (!S_ISDIR(st->st_mode)) throw Error("create folder", winpath, "a file of that name exists");
        return;
    }
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) detail::throw_errno("create folder", winpath);
}

bool is_link(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// True when `inner` is `outer` or lies below it.
bool lies_within(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec), b = fs::weakly_canonical(outer, ec);
    auto [end_b, end_a] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end_b == b.end();
}

std::string both(const std::string& from, const std::string& to) { return from + " -> " + to; }

}  // namespace

namespace {

// The names of a destination folder, to find the entry a source name denotes
// there: the exact name, else its first case-variant in listing order.
class FolderNames {
public:
    FolderNames(const fs::path& dir, const std::string& winpath) {
        for (Entry& e : detail::scan_folder(dir, true, winpath)) add(e.name);
    }
    std::string find(const std::string& name) const {
        if (exact_.count(name)) return name;
        auto it = by_key_.find(detail::name_key(name));
        return it == by_key_.end() ? name : it->second;
    }
    void add(const std::string& name) {
        exact_.insert(name);
        by_key_.emplace(detail::name_key(name), name);   // keeps the first in listing order
    }

private:
    std::set<std::string> exact_;
    std::map<std::u32string, std::string> by_key_;
};

}  // namespace

void detail::copy_tree(const fs::path& from, const fs::path& to, bool overwrite,
                       const MergeHooks& hooks, const std::string& winfrom,
                       const std::string& winto) {
    ensure_folder(to, winto);
    FolderNames existing(to, winto);
    CopyBatch batch(to);
    for (const Entry& e : scan_folder(from, overwrite, winfrom)) {
        if (hooks.skip && hooks.skip(e)) continue;
        // Symbolic links are passed over on both sides: what they point at
        // may lie outside the folders copied. (A file of the destination
        // that is a link is replaced by the copy, the link and not its
        // target, since copies are renamed into place.)
        if (e.link) continue;
        std::string wsrc = join(winfrom, e.name), wdst = join(winto, e.name);
        std::string name = existing.find(e.name);
        fs::path target = to / name;
        existing.add(name);
        if (e.directory) {
            if (is_link(target)) continue;
            copy_tree(from / e.name, target, overwrite, hooks, wsrc, wdst);
            continue;
        }
        if (auto st = stat_of(target, "copy file", wdst)) {
            if (!overwrite) continue;
            check_replaceable(*st, "copy file", wdst);
        }
        if (hooks.before_copy) hooks.before_copy(wsrc, wdst);
        batch.add(from / e.name, target, "copy file", both(wsrc, wdst));
    }
    batch.commit();
}

void copy_directory(std::string_view from, std::string_view to) {
    std::string winfrom(from), winto(to);
    fs::path src = resolve(from), dst = resolve(to);
    auto st = detail::stat_of(src, "copy folder", winfrom);
    if (!st || !S_ISDIR(st->st_mode)) throw Error("copy folder", winfrom, "no such folder");
    if (lies_within(dst, src))
        throw Error("copy folder", both(winfrom, winto), "the destination lies inside the source");
    create_directories(to);
    detail::copy_tree(src, dst, true, MergeHooks{}, winfrom, winto);
}

// A source that does not exist adds nothing; `to` is created all the same,
// so that the caller finds the folder it asked for.
void copy_missing(std::string_view from, std::string_view to, const MergeHooks& hooks) {
    std::string winfrom(from), winto(to);
    fs::path src = resolve(from), dst = resolve(to);
    auto st = detail::stat_of(src, "copy folder", winfrom);
    if (!st || !S_ISDIR(st->st_mode)) {
        create_directories(to);
        return;
    }
    if (lies_within(dst, src))
        throw Error("copy folder", both(winfrom, winto), "the destination lies inside the source");
    create_directories(to);
    detail::copy_tree(src, dst, false, hooks, winfrom, winto);
}

void copy_file(std::string_view from, std::string_view to, bool overwrite) {
    std::string what = both(std::string(from), std::string(to));
    fs::path src = resolve(from), dst = resolve(to);
    auto sst = detail::stat_of(src, "copy file", from);
    if (!sst) throw Error("copy file", std::string(from), "no such file");
    if (S_ISDIR(sst->st_mode)) throw Error("copy file", std::string(from), "is a folder");
    if (auto dst_st = detail::stat_of(dst, "copy file", to)) {
        if (!overwrite) throw Error("copy file", std::string(to), "the file exists");
        detail::check_replaceable(*dst_st, "copy file", to);
    }
    detail::copy_regular_file(src, dst, "copy file", what);
}

}  // namespace platform
