// Replacing a table's files (table and memo) by new versions as one
// recoverable step: the new files are complete and flushed under temporary
// names; a small pending record listing the renames is committed (written
// under a temporary name, flushed, renamed); the renames follow; the record
// is removed. A run that finds a pending record completes its renames first,
// so a kill at any point leaves the old pair, the new pair, or a pair that
// the next run completes. A run killed before the commit leaves only
// temporary files, which the next run removes.
#pragma once

#include <filesystem>
#include <vector>

namespace dbfenc {

namespace fs = std::filesystem;

struct Rename {
    fs::path from;   // complete new file (temporary name)
    fs::path to;     // the file it replaces
};

// The temporary name under which the new version of `file` is written.
fs::path temporary_for(const fs::path& file);

// Completes an interrupted replacement of `table`'s files, or removes the
// temporaries (of `files`) that an uncommitted one left behind.
void recover(const fs::path& table, const std::vector<fs::path>& files);

// Carries out the renames, in the order given, as one recoverable step.
void replace_files(const fs::path& table, const std::vector<Rename>& renames);

// Test hook: a test names a point of the replacement in the environment
// variable DBFENC_TEST_KILL_AT and the program kills itself there, so that
// tests can show what a kill at that point leaves.
void kill_point(const char* name);

}  // namespace dbfenc
