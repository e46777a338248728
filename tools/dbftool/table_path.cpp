/*
 * Turns the name a user gave into the path of an existing file, refusing folders and adding ".dbf"
 * only when the name has no extension and is not itself a file.
 */
#include "table_path.h"

#include "platform/paths.h"

namespace dbftool {

std::filesystem::path find_table(std::string_view given) {
    if (platform::is_directory(given))
        throw NoSuchTable("no such table: " + std::string(given) + " is a folder");
    std::string winpath(given);
    if (platform::extension_of(winpath).empty() && !platform::is_file(winpath)) winpath += ".dbf";
    const std::filesystem::path path = platform::resolve(winpath);
    if (platform::is_file(winpath)) return path;
    throw NoSuchTable("no such table: " + std::string(given) + " (no file " + path.string() + ")");
}

}  // namespace dbftool
