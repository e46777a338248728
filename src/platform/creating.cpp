// Creation of folders with the spelling given.
#include <sys/stat.h>

#include <cerrno>

#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {

// resolve() keeps the existing case-variants of the leading components and
// the given spelling of the missing ones, so creating what it names does both.
void create_directories(std::string_view winpath) {
    fs::path partial;
    for (const fs::path& part : resolve(winpath)) {
        partial /= part;
        struct stat st;
        if (::stat(partial.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw Error("create folder", std::string(winpath),
                            "\"" + to_windows(partial) + "\" exists and is not a folder");
            continue;
        }
        if (errno != ENOENT) detail::throw_errno("create folder", winpath);
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            detail::throw_errno("create folder", winpath);
    }
}

}  // namespace platform
