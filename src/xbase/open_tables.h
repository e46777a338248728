// Internal: the engine's open-table registry. Every TableFile open in this
// process is listed under its file identity (device and inode), so that all
// handles of one file share one TableFile and see each other's changes at
// once. Entries do not keep a table open; they expire with its last handle.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "xbase/os_file.h"

namespace xbase {

class TableFileImpl;

namespace open_tables {
std::shared_ptr<TableFileImpl> find(os::FileId id);
void add(os::FileId id, const std::shared_ptr<TableFileImpl>& file);
// After the files of an open table were replaced (new inode).
void rekey(os::FileId old_id, os::FileId new_id);
// Numbers the buffered changes of all tables in the order they were made.
uint64_t next_change();
// Whether some table of this thread began to buffer changes after `since`
// (a number of next_change()).
bool started_after(uint64_t since);
// Commits every open table whose buffered changes this thread made and
// which began before `before` (a number of next_change(); by default
// every table), oldest first. Tables another thread is changing are left
// to it; a thread commits its tables' changes at the latest as it ends.
void commit_pending(uint64_t before = std::numeric_limits<uint64_t>::max());
}  // namespace open_tables

}  // namespace xbase
