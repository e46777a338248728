/*
 * Writes the release tree below a root: each schema table becomes one .dbf file in its release
 * folder, filled with its delivered rows, and the letter files follow.
 */
#include "release.h"

#include "letters.h"
#include "release_content.h"
#include "schema.h"
#include "table_writer.h"

namespace noxdemo {

namespace fs = std::filesystem;

fs::path below(const fs::path& root, std::string_view winpath) {
    fs::path p = root;
    size_t start = 0;
    while (start < winpath.size()) {
        size_t end = winpath.find('\\', start);
        if (end == std::string_view::npos) end = winpath.size();
        // Empty segments are skipped, so leading, doubled or trailing backslashes add nothing and
        // an empty path gives root itself.
        if (end > start) p /= std::string(winpath.substr(start, end - start));
        start = end + 1;
    }
    return p;
}

void write_release(const fs::path& root, const DemoKeys& keys) {
    const fs::path update = root / "Update";
    for (const auto& table : release_tables()) {
        fs::path folder = below(update, table.release_folder());
        fs::create_directories(folder);
        write_table(folder / (table.name + ".dbf"), table, Form::Release, delivered_rows(table, keys));
    }
    write_letter_files(update / "updatearztbrief");
}

}  // namespace noxdemo
