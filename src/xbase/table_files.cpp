/*
 * Collects a table's existing files, table file first, by probing the path itself and then the
 * sibling for each extension.
 */
#include "xbase/table_files.h"

#include "xbase/table_file_impl.h"

namespace xbase {

std::vector<fs::path> table_files(const fs::path& dbf) {
    std::vector<fs::path> files;
    if (file_exists(dbf)) files.push_back(dbf);
    for (const char* ext : {"fpt", "dbt", "cdx"}) {
        fs::path p = sibling_path(dbf, ext);
        if (file_exists(p)) files.push_back(std::move(p));
    }
    return files;
}

}  // namespace xbase
