#include "xbase/folder_commit.h"

#include "xbase/table.h"

namespace xbase {
namespace {

// The commit whose Deferral is alive on this thread: the rewrite reaches it
// through Table's unchanged interface.
thread_local FolderCommit* t_deferring = nullptr;

}  // namespace

FolderCommit::FolderCommit(fs::path folder) : folder_(std::move(folder)) {}

// Sets not committed are dropped with their temporaries (the tables keep
// their files); the kept tables close after them.
FolderCommit::~FolderCommit() {
    sets_.clear();
    tables_.clear();
}

FolderCommit::Deferral::Deferral(FolderCommit& commit) : previous_(t_deferring) {
    t_deferring = &commit;
}

FolderCommit::Deferral::~Deferral() {
    t_deferring = previous_;
}

FolderCommit* FolderCommit::deferring(const fs::path& dbf) {
    if (!t_deferring) return nullptr;
    std::error_code ec;
    return fs::equivalent(dbf.parent_path().empty() ? fs::path(".") : dbf.parent_path(), t_deferring->folder_, ec)
               ? t_deferring
               : nullptr;
}

void FolderCommit::add(std::unique_ptr<FileSetReplacement> set, os::File lock,
                       std::function<void(os::File)> complete) {
    set->prepare_record();
    const std::lock_guard lock_sets(adding_);
    sets_.push_back({std::move(set), std::move(lock), std::move(complete)});
}

void FolderCommit::keep(std::unique_ptr<Table> table) {
    const std::lock_guard lock_tables(adding_);
    tables_.push_back(std::move(table));
}

void FolderCommit::commit() {
    if (!sets_.empty()) {
        for (auto& p : sets_) p.set->publish_record();
        os::sync_dir(folder_);
        for (auto& p : sets_) p.set->apply();
        os::sync_dir(folder_);
        for (auto& p : sets_) {
            p.complete(std::move(p.lock));
            p.set->finish();
        }
    }
    sets_.clear();
    tables_.clear();
}

}  // namespace xbase
