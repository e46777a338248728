// Internal: the engine's open-table registry. Every TableFile open in this
// process is listed under its file identity (device and inode), so that all
// handles of one file share one TableFile and see each other's changes at
// once. Entries do not keep a table open; they expire with its last handle.
#pragma once

#include <memory>

#include "xbase/os_file.h"

namespace xbase {

class TableFileImpl;

namespace open_tables {
std::shared_ptr<TableFileImpl> find(os::FileId id);
void add(os::FileId id, const std::shared_ptr<TableFileImpl>& file);
// After the files of an open table were replaced (new inode).
void rekey(os::FileId old_id, os::FileId new_id);
}  // namespace open_tables

}  // namespace xbase
