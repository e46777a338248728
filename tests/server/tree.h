// Folder trees for the archive tests: build one, read one back, compare.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace servertest {

namespace fs = std::filesystem;

// Relative path ('/' separators) -> contents; folders end with '/' and have
// no contents.
using Tree = std::map<std::string, std::string>;

void write_tree(const fs::path& root, const Tree& tree);
Tree read_tree(const fs::path& root);

// Empty when equal; else the paths missing, extra or with other contents
// (without dumping the contents).
std::string tree_difference(const Tree& actual, const Tree& expected);

// Bytes that look like table data: random runs between long blank runs.
std::string table_like_bytes(size_t size, unsigned seed);

}  // namespace servertest
