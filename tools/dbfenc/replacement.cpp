/*
 * Replaces a set of files through a pending record that works as a commit mark. replace_files()
 * writes the record, and finish() then renames, flushes the folder and removes the record.
 * recover() has to run before new temporaries are written: it finishes a replacement whose record
 * exists, and otherwise deletes the leftovers. Both paths share finish(), so a resumed run takes
 * the same steps as the first.
 */
#include "replacement.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "xbase/os_file.h"

namespace dbfenc {
namespace {

fs::path pending_record(const fs::path& table) { return fs::path(table.string() + ".dbfenc-pending"); }

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// One line per rename: temporary name, a tab, final name (names only: both
// files lie in the table's folder).
void write_record(const fs::path& record, const std::vector<Rename>& renames) {
    std::string text;
    // For t.dbf the line is "t.dbf.dbfenc-new", a tab, "t.dbf". Bare names keep the record valid
    // if the folder is moved.
    for (const auto& r : renames) text += r.from.filename().string() + "\t" + r.to.filename().string() + "\n";
    const fs::path tmp(record.string() + ".tmp");
    auto f = xbase::os::File::create(tmp, 0600);
    f.write(text, 0);
    // Flushed before the rename, so the record's final name never stands for half-written text;
    // flushing the folder then makes the commit itself durable.
    f.sync();
    f.close();
    fs::rename(tmp, record);
    xbase::os::sync_dir(folder_of(record));
}

std::vector<Rename> read_record(const fs::path& record) {
    std::ifstream in(record, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the pending replacement " + record.string());
    std::vector<Rename> renames;
    const fs::path dir = folder_of(record);
    std::string line;
    while (std::getline(in, line)) {
        // Without a tab, substr(0, npos) takes the whole line and `to` stays empty, which the test
        // below rejects.
        const auto tab = line.find('\t');
        // Only "<file>.dbfenc-new" -> "<file>" within the folder is a rename this program writes.
        const std::string from = line.substr(0, tab), to = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (tab == std::string::npos || line.find('/') != std::string::npos || to.empty() ||
            fs::path(from) != temporary_for(to))
            throw std::runtime_error("the pending replacement " + record.string() + " is damaged");
        renames.push_back({dir / from, dir / to});
    }
    return renames;
}

// Keeps the order of `renames`, which the caller chose. In a first run a missing temporary makes
// the rename throw, and the record stays for recover().
void finish(const fs::path& record, const std::vector<Rename>& renames, bool resumed) {
    for (size_t i = 0; i < renames.size(); ++i) {
        const auto& r = renames[i];
        // A resumed run finds the renames done before the kill already carried out.
        if (!resumed || fs::exists(r.from)) fs::rename(r.from, r.to);
        if (i == 0) kill_point("first-renamed");
    }
    // The renames must reach the disk before the record goes; otherwise a crash could lose a
    // rename along with the note that it was due.
    xbase::os::sync_dir(folder_of(record));
    kill_point("all-renamed");
    fs::remove(record);
    xbase::os::sync_dir(folder_of(record));
}

}  // namespace

fs::path temporary_for(const fs::path& file) { return fs::path(file.string() + ".dbfenc-new"); }

void kill_point(const char* name) {
    const char* at = std::getenv("DBFENC_TEST_KILL_AT");
    if (at && std::strcmp(at, name) == 0) std::raise(SIGKILL);
}

void recover(const fs::path& table, const std::vector<fs::path>& files) {
    const fs::path record = pending_record(table);
    std::error_code ec;
    // A record still under its temporary name was never committed, so it is dropped unread.
    fs::remove(fs::path(record.string() + ".tmp"), ec);
    // With a committed record the temporaries are the new versions and must not be deleted;
    // `files` is then not used.
    if (fs::exists(record)) {
        finish(record, read_record(record), true);
        return;
    }
    for (const auto& f : files) fs::remove(temporary_for(f), ec);
}

void replace_files(const fs::path& table, const std::vector<Rename>& renames) {
    const fs::path record = pending_record(table);
    write_record(record, renames);
    kill_point("committed");
    finish(record, renames, false);
}

}  // namespace dbfenc
