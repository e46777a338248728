#include "xbase/file_set.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "xbase/change_counts.h"
#include "xbase/error.h"

namespace xbase {
namespace {

constexpr const char* kMagic = "xbase file set 1";
constexpr const char* kTempMark = ".tmp-";

std::atomic<unsigned> g_temp_counter{0};

void rename_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) os::fail(from, "cannot rename to " + to.filename().string());
}

void remove_if_there(const fs::path& p) {
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) os::fail(p, "cannot remove");
}

bool present(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// A file of the old set as it was when the set was committed: its inode and
// change time. A record found again after a crash removes only that very
// file, never one written under its name since.
std::string identity(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return "";
    return std::to_string(st.st_ino) + ":" + std::to_string(int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec);
}

void remove_if_same(const fs::path& p, const std::string& id) {
    if (id.empty() || identity(p) == id) remove_if_there(p);
}

// Temporaries left by a process that died before it wrote its record:
// ".<table>.dbf.tmp-<pid>-<n>.<ext>" whose process is gone.
void remove_stale_temporaries(const fs::path& dbf) {
    std::error_code ec;
    std::string prefix = "." + dbf.filename().string() + kTempMark;
    for (fs::directory_iterator it(dbf.parent_path().empty() ? "." : dbf.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        long pid = std::atol(name.c_str() + prefix.size());
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

struct Journal {
    std::vector<std::pair<fs::path, fs::path>> renames;
    std::vector<std::pair<fs::path, std::string>> removals;   // with the identity; empty: whatever is there
    bool complete = false;
};

Journal parse(const std::string& text, const fs::path& dir) {
    Journal j;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic) return j;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        std::string verb = line.substr(0, tab);
        if (verb == "commit") { j.complete = true; break; }
        if (tab == std::string::npos) break;
        std::string rest = line.substr(tab + 1);
        if (verb == "rename") {
            auto tab2 = rest.find('\t');
            if (tab2 == std::string::npos) break;
            j.renames.emplace_back(dir / rest.substr(0, tab2), dir / rest.substr(tab2 + 1));
        } else if (verb == "remove") {
            auto tab2 = rest.find('\t');
            j.removals.emplace_back(dir / rest.substr(0, tab2), tab2 == std::string::npos ? "" : rest.substr(tab2 + 1));
        } else {
            break;
        }
    }
    return j;
}

}  // namespace

fs::path pending_record_path(const fs::path& dbf) {
    return dbf.parent_path() / ("." + dbf.filename().string() + ".pending");
}

FileSetReplacement::FileSetReplacement(fs::path dbf) : dbf_(std::move(dbf)), journal_(pending_record_path(dbf_)) {
    remove_stale_temporaries(dbf_);
}

FileSetReplacement::~FileSetReplacement() {
    if (committed_) return;   // an unfinished record is completed by the next open
    for (const auto& [temp, final_path] : renames_) ::unlink(temp.c_str());
    if (!journal_temp_.empty()) ::unlink(journal_temp_.c_str());
}

fs::path FileSetReplacement::add(const fs::path& final_path) {
    std::string ext = final_path.extension().string();
    fs::path temp = dbf_.parent_path() / ("." + dbf_.filename().string() + kTempMark + std::to_string(::getpid()) +
                                          "-" + std::to_string(++g_temp_counter) + ext);
    renames_.emplace_back(temp, final_path);
    return temp;
}

void FileSetReplacement::remove_on_commit(const fs::path& final_path) { removals_.push_back(final_path); }

// A set of one new file and nothing to remove is put in place by a single
// rename, which is atomic: it needs no record. Any other set writes its
// record first, so that a crash between the renames is completed or undone.
// The record's removal need not reach the disk at once: a record found
// again after a crash finds its renames done and removes only the files it
// names as they were, so it changes nothing but a rebuild of the index.
void FileSetReplacement::commit() {
    if (single_rename()) {
        apply();
        os::sync_dir(dbf_.parent_path());
        return;
    }
    prepare_record();
    publish_record();
    os::sync_dir(dbf_.parent_path());
    apply();
    os::sync_dir(dbf_.parent_path());
}

bool FileSetReplacement::single_rename() const { return renames_.size() == 1 && removals_.empty(); }

void FileSetReplacement::prepare_record() {
    if (single_rename()) return;
    count_replacement();
    std::string text = std::string(kMagic) + "\n";
    for (const auto& [temp, final_path] : renames_)
        text += "rename\t" + temp.filename().string() + "\t" + final_path.filename().string() + "\n";
    for (const auto& p : removals_) text += "remove\t" + p.filename().string() + "\t" + identity(p) + "\n";
    text += "commit\n";

    // Written under a temporary name and locked before it appears, so that a
    // record under the real name is always complete and, while this process
    // works, locked.
    journal_temp_ = dbf_.parent_path() / ("." + dbf_.filename().string() + kTempMark + std::to_string(::getpid()) +
                                          "-" + std::to_string(++g_temp_counter) + ".pending");
    journal_file_ = os::File::create(journal_temp_);
    journal_file_.try_lock(true);
    journal_file_.write(text, 0);
    journal_file_.sync();
}

void FileSetReplacement::publish_record() {
    if (single_rename()) return;
    rename_file(journal_temp_, journal_);
    journal_temp_.clear();
    committed_ = true;
}

void FileSetReplacement::apply() {
    const bool single = single_rename();
    if (single) count_replacement();
    for (const auto& [temp, final_path] : renames_) rename_file(temp, final_path);
    for (const auto& p : removals_) remove_if_there(p);
    if (single) committed_ = finished_ = true;
}

void FileSetReplacement::commit_unsynced() {
    count_replacement();
    for (const auto& [temp, final_path] : renames_) rename_file(temp, final_path);
    for (const auto& p : removals_) remove_if_there(p);
    finished_ = true;
}

void FileSetReplacement::finish() {
    if (!committed_ || finished_) return;
    remove_if_there(journal_);
    journal_file_.close();
    finished_ = true;
}

void FileSetReplacement::count_replacement() const { detail::count_replacement(dbf_); }

Recovery recover_file_set(const fs::path& dbf) {
    fs::path journal = pending_record_path(dbf);
    auto file = os::File::open_existing(journal);
    if (!file) return Recovery::Nothing;
    // A process that is replacing the set right now holds the record locked.
    if (!file->try_lock(true)) return Recovery::Nothing;
    struct stat st;
    if (::stat(journal.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_ino) != file->id().ino) return Recovery::Nothing;
    uint64_t size = std::min<uint64_t>(file->size(), 1 << 20);
    std::string text(size, '\0');
    text.resize(file->read_some(text.data(), text.size(), 0));
    Journal j = parse(text, dbf.parent_path());
    if (!j.complete) {
        for (const auto& [temp, final_path] : j.renames) remove_if_there(temp);
        remove_if_there(journal);
        os::sync_dir(dbf.parent_path());
        remove_stale_temporaries(dbf);
        return Recovery::RolledBack;
    }
    for (const auto& [temp, final_path] : j.renames)
        if (present(temp)) rename_file(temp, final_path);
    for (const auto& [p, id] : j.removals) remove_if_same(p, id);
    os::sync_dir(dbf.parent_path());
    return Recovery::RolledForward;
}

void finish_recovery(const fs::path& dbf) {
    remove_if_there(pending_record_path(dbf));
    os::sync_dir(dbf.parent_path());
}

}  // namespace xbase
