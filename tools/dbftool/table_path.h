// The table a command names, found as the update finds its tables: a
// Windows-form path ("daten\KLIN02\verlauf.dbf") or a path of this system,
// relative to the current directory (the installation root) or absolute,
// each folder and file name matched without regard to letter case. A name
// without extension is the .dbf table of that name.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dbftool {

// No table file at the path: an error of its own, not a damaged table.
class NoSuchTable : public std::runtime_error {
public:
    explicit NoSuchTable(const std::string& what) : std::runtime_error(what) {}
};

// The real path of the table; throws NoSuchTable when there is no file.
std::filesystem::path find_table(std::string_view given);

}  // namespace dbftool
