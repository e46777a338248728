// The files of one table on disk: the .dbf, its memo file (.fpt, or .dbt
// for dBASE memos) and its structural index (.cdx). Whoever copies,
// removes or lists a table's files asks here, so that no memo or index
// file is left behind or forgotten.
#pragma once

#include <filesystem>
#include <vector>

namespace xbase {

// The files of the table at `dbf` that exist: the .dbf itself first (as
// given), then its memo and index files, spelled as on disk (letter case
// aside, as the engine finds them when it opens the table). Memo and index
// files are listed even when the .dbf is gone, so that leftovers go too.
std::vector<std::filesystem::path> table_files(const std::filesystem::path& dbf);

}  // namespace xbase
