// Internal: several table rewrites in one folder put in place together, so
// that they share the folder's two flushes instead of two per table.
//
// While a Deferral is alive on the calling thread, a rewrite of a table in
// the commit's folder (Table::rewrite: pack, restructure, ...) writes and
// flushes its new files and its pending-renames record under temporary names
// as always, and hands the set here instead of putting it in place. commit()
// then does for all sets what FileSetReplacement::commit does for one: every
// record into place, one flush of the folder, every rename and removal, one
// flush of the folder; after it each table's handle takes its new files.
// Every table is the old set or the new set after a crash at any point,
// exactly as with one set: a record is in place (and flushed) before any
// rename of its set, and a set's temporaries are complete and flushed
// before its record appears. Sets not committed (an error before commit)
// leave the tables as they were and their temporaries are removed.
//
// The tables whose rewrite is handed here must stay open until commit():
// keep() takes them.
//
// Rewrites of different tables may run on several threads at once, each
// with a Deferral of its own: add() and keep() may be called from any of
// them; commit() runs once all have returned.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "xbase/file_set.h"
#include "xbase/os_file.h"

namespace xbase {

class Table;

class FolderCommit {
public:
    explicit FolderCommit(fs::path folder);
    ~FolderCommit();
    FolderCommit(const FolderCommit&) = delete;
    FolderCommit& operator=(const FolderCommit&) = delete;

    // Rewrites in the folder are handed to `commit` while this is alive.
    class Deferral {
    public:
        explicit Deferral(FolderCommit& commit);
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;

    private:
        FolderCommit* previous_;
    };

    // The commit that takes a rewrite of `dbf` now, or none.
    static FolderCommit* deferring(const fs::path& dbf);

    // A prepared set: its record written, its new table file locked in
    // `lock`; `complete` hands the lock to the table's handle after the
    // renames and makes the handle take the new files.
    void add(std::unique_ptr<FileSetReplacement> set, os::File lock, std::function<void(os::File)> complete);
    // Holds a table whose rewrite was handed here until commit().
    void keep(std::unique_ptr<Table> table);
    // Puts every set in place and closes the kept tables.
    void commit();

private:
    struct Prepared {
        std::unique_ptr<FileSetReplacement> set;
        os::File lock;
        std::function<void(os::File)> complete;
    };

    fs::path folder_;
    std::mutex adding_;   // add() and keep() from rewrites on several threads
    std::vector<Prepared> sets_;
    std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace xbase
