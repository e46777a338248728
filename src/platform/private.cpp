// Folders and files that only this user may read: work copies of clinic data
// outside the data directories.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/detail.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

void create_private_directory(std::string_view winpath) {
    const fs::path p = resolve(winpath);
    create_directories(folder_of(winpath));
    if (::mkdir(p.c_str(), 0700) != 0) detail::throw_errno("create folder", winpath);
    // The mode given to mkdir is narrowed by the umask only; set it as meant.
    if (::chmod(p.c_str(), 0700) != 0) detail::throw_errno("create folder", winpath);
}

void make_private_below(std::string_view folder) {
    const fs::path top = resolve(folder);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(status)) ::chmod(it->path().c_str(), 0700);
        else if (fs::is_regular_file(status)) ::chmod(it->path().c_str(), 0600);
    }
    if (ec) throw Error("restrict permissions", std::string(folder), ec.message());
}

}  // namespace platform
