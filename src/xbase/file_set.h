// Internal: crash-safe replacement of a table's files (.dbf, .fpt/.dbt, .cdx)
// as one set.
//
// The new files are written under temporary names in the table's folder and
// flushed. Then a small pending-renames record, `.<table>.dbf.pending`, is
// written and flushed, listing every rename and removal (each removed file
// with its inode and change time) and ending with a commit line; the folder
// is flushed, and only then are the files renamed into place and the folder
// flushed again. The record is dropped once the new files are in place
// (finish). The next open of the table finds an interrupted replacement:
// with a complete record it finishes the renames and removes the files of
// the old set it names, those very files only (roll forward), and the index
// is rebuilt; with an incomplete one it removes the temporaries (roll back).
// Either way the table is the old set or the new set, never a mixture. A
// set of one file and no removal is a single rename and needs no record.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "xbase/os_file.h"

namespace xbase {

namespace fs = std::filesystem;

class FileSetReplacement {
public:
    explicit FileSetReplacement(fs::path dbf);
    ~FileSetReplacement();
    FileSetReplacement(const FileSetReplacement&) = delete;
    FileSetReplacement& operator=(const FileSetReplacement&) = delete;

    // A temporary path in the same folder that replaces `final_path` on commit.
    fs::path add(const fs::path& final_path);
    // A file of the old set that the new set does not have.
    void remove_on_commit(const fs::path& final_path);
    // The temporaries must be complete and flushed. Writes the record and
    // renames everything into place.
    void commit();
    // commit() in its three parts, for several replacements in one folder
    // that share the folder's flushes (FolderCommit): the record written and
    // flushed under a temporary name; the record put in place (the folder
    // must be flushed before apply); the renames and removals (the folder
    // must be flushed before the set counts as done).
    void prepare_record();
    void publish_record();
    void apply();
    // Renames the temporaries into place without a pending record and
    // without syncing: for new tables whose durability the caller provides
    // at once for many of them (Table::sync_folder).
    void commit_unsynced();
    // Drops the record once the index matches the new files. Its removal
    // reaches the disk with the folder's next flush: a record found again
    // after a crash repeats nothing that is not done already.
    void finish();

private:
    void count_replacement() const;
    // One new file and nothing to remove: a single rename, without a record.
    bool single_rename() const;

    fs::path dbf_;
    fs::path journal_;
    fs::path journal_temp_;   // the record before it is put in place
    std::vector<std::pair<fs::path, fs::path>> renames_;   // temporary -> final
    std::vector<fs::path> removals_;
    os::File journal_file_;
    bool committed_ = false;
    bool finished_ = false;
};

enum class Recovery { Nothing, RolledBack, RolledForward };

// Completes or undoes an interrupted replacement of the table at `dbf`. After
// RolledForward the caller rebuilds the index and calls finish_recovery().
Recovery recover_file_set(const fs::path& dbf);
void finish_recovery(const fs::path& dbf);

// The pending-renames record of a table.
fs::path pending_record_path(const fs::path& dbf);

}  // namespace xbase
