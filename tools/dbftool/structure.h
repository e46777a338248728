// dbftool structure: type, code page, record count, memo and index file and
// the fields of a table, as text or as one JSON object.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace dbftool {

int structure(const std::filesystem::path& dbf, const std::string& shown_as, bool json, std::ostream& out);

}  // namespace dbftool
