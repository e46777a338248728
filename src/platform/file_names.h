// The names of the files of a folder, for folders of thousands of files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The names that list(folder, mask, ListKind::Files) gives, in the same
// order, without reading the status of each entry: the folder itself tells
// which entries are folders; only an entry it does not tell of (a symbolic
// link, a file system that does not say) is looked at.
std::vector<std::string> file_names(std::string_view folder, std::string_view mask = "*");

}  // namespace platform
