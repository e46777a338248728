// Replacing a table's files survives a kill at any moment: a child process
// rewrites a large table and is killed at many points of the rewrite; the
// table then opens with either all old or all new content.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "support/test_support.h"
#include "xbase/file_set.h"
#include "xbase/folder_commit.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

constexpr uint32_t kRecords = 40000;

std::string memo_of(uint32_t n, const char* tag) { return std::string(tag) + std::string(100 + n % 300, 'm') + std::to_string(n); }

void make_table(const fs::path& p, const char* tag, size_t extra_fields) {
    std::vector<FieldDef> fields = {numeric_field("NR", 8), char_field("VAL", 20), memo_field("NOTIZ")};
    for (size_t i = 0; i < extra_fields; ++i) fields.push_back(char_field("X" + std::to_string(i), 10));
    fs::create_directories(p.parent_path());
    Table t = Table::create(p, TableDef{fields});
    for (uint32_t n = 1; n <= kRecords; ++n)
        t.append({{"NR", n}, {"VAL", std::string(tag) + std::to_string(n)}, {"NOTIZ", n % 3 ? std::string() : memo_of(n, tag)}});
}

void copy_set(const fs::path& from_dir, const fs::path& to_dir) {
    fs::remove_all(to_dir);
    fs::create_directories(to_dir);
    for (const auto& e : fs::directory_iterator(from_dir)) fs::copy_file(e.path(), to_dir / e.path().filename());
}

// Which content the table holds: "old", "new", or a description of the damage.
std::string content(const fs::path& p, const char* old_tag, size_t old_fields, const char* new_tag, size_t new_fields) {
    Table t = Table::open(p);
    bool is_old = t.fields().size() == old_fields;
    if (!is_old && t.fields().size() != new_fields) return "mixed structure";
    const char* tag = is_old ? old_tag : new_tag;
    if (t.record_count() != kRecords) return "record count " + std::to_string(t.record_count());
    for (uint32_t n = 1; n <= kRecords; n += 7) {
        Record r = t.record(n);
        if (r.text("VAL") != std::string(tag) + std::to_string(n)) return "record " + std::to_string(n) + " VAL";
        if (r.memo("NOTIZ") != (n % 3 ? std::string() : memo_of(n, tag))) return "record " + std::to_string(n) + " memo";
    }
    return is_old ? "old" : "new";
}

// Runs `op` in a child and kills it after `delay`; gives the child's exit
// status when it ended by itself (1: the operation failed), -1 when killed.
int run_and_kill(const std::function<void()>& op, std::chrono::microseconds delay) {
    pid_t pid = ::fork();
    if (pid == 0) {
        try {
            op();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "rewrite failed: %s\n", e.what());
            ::_exit(1);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(200);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `tables`: the tables of the folder that `op` rewrites; `op` gets the first.
void kill_at_many_points(const char* what, const std::function<void(const fs::path&)>& op, const fs::path& pristine,
                         const fs::path& work, const char* old_tag, size_t old_fields, const char* new_tag,
                         size_t new_fields, const std::vector<std::string>& tables = {"t.dbf"}) {
    // How long the whole rewrite takes here, to spread the kills over it.
    copy_set(pristine, work);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_and_kill([&] { op(work / tables[0]); }, std::chrono::seconds(60)), 0);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    for (const auto& table : tables) ASSERT_EQ(content(work / table, old_tag, old_fields, new_tag, new_fields), "new");
    // The kills are spread over the measured time; on a loaded machine a run
    // may take longer than measured, so which points land before and which
    // after the switch varies. What must hold at every point: old or new,
    // never a mixture, and no pending record left once the table is open.
    int seen_old = 0;
    const int points = 16;
    for (int k = 0; k <= points + 2; ++k) {
        SCOPED_TRACE(std::string(what) + " killed at " + std::to_string(k) + "/" + std::to_string(points));
        copy_set(pristine, work);
        run_and_kill([&] { op(work / tables[0]); }, took * k / points);
        for (const auto& table : tables) {
            std::string c = content(work / table, old_tag, old_fields, new_tag, new_fields);
            EXPECT_TRUE(c == "old" || c == "new") << table << ": " << c;
            if (c == "old" && table == tables[0]) ++seen_old;
            EXPECT_FALSE(fs::exists(pending_record_path(work / table))) << table;
        }
    }
    EXPECT_GT(seen_old, 0) << "a kill at the start leaves the old table";
}

}  // namespace

TEST(TableCrash, RestructureKilledAnywhereLeavesOldOrNewTable) {
    TempDir dir;
    make_table(dir / "pristine" / "t.dbf", "old", 2);
    kill_at_many_points(
        "restructure",
        [](const fs::path& p) {
            Table t = Table::open(p, OpenOptions{OpenMode::Exclusive});
            std::vector<FieldDef> f = t.fields();
            f[1] = char_field("VAL", 254);
            f.push_back(char_field("NEU", 30));
            t.restructure(f);
        },
        dir / "pristine", dir / "work", "old", 5, "old", 6);
}

// Tables of one folder rebuilt under one FolderCommit share its flushes; a
// kill anywhere (while the tables are rewritten, while the records go into
// place, between the renames of different tables) leaves each table old or
// new, never a mixture.
TEST(TableCrash, TablesPutInPlaceTogetherKilledAnywhereAreEachOldOrNew) {
    TempDir dir;
    for (const char* name : {"t.dbf", "u.dbf", "v.dbf"}) make_table(dir / "pristine" / name, "old", 2);
    kill_at_many_points(
        "restructure together",
        [](const fs::path& p) {
            FolderCommit together(p.parent_path());
            for (const char* name : {"t.dbf", "u.dbf", "v.dbf"}) {
                auto t = std::make_unique<Table>(Table::open(p.parent_path() / name, OpenOptions{OpenMode::Exclusive}));
                std::vector<FieldDef> f = t->fields();
                f[1] = char_field("VAL", 254);
                f.push_back(char_field("NEU", 30));
                {
                    const FolderCommit::Deferral deferred(together);
                    t->restructure(f);
                }
                together.keep(std::move(t));
            }
            together.commit();
        },
        dir / "pristine", dir / "work", "old", 5, "old", 6, {"t.dbf", "u.dbf", "v.dbf"});
}

TEST(TableCrash, CopyOverKilledAnywhereLeavesOldOrNewTable) {
    TempDir dir;
    make_table(dir / "pristine" / "t.dbf", "old", 2);
    make_table(dir / "source" / "s.dbf", "new", 0);
    fs::path source = dir / "source" / "s.dbf";
    kill_at_many_points(
        "copy_to", [&](const fs::path& p) { Table::open(source).copy_to(p); }, dir / "pristine", dir / "work", "old", 5,
        "new", 3);
}

// The moments between the renames, reproduced exactly: a complete record
// with only the .dbf renamed rolls forward; an unreadable record rolls back.
TEST(TableCrash, InterruptedRenamesAreCompletedOrUndoneOnOpen) {
    TempDir dir;
    make_table(dir / "old" / "t.dbf", "old", 2);
    make_table(dir / "new" / "t.dbf", "new", 0);
    for (bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete record" : "torn record");
        copy_set(dir / "old", dir / "work");
        fs::path w = dir / "work";
        fs::copy_file(dir / "new" / "t.dbf", w / ".t.dbf.tmp-999999-1.dbf");
        fs::copy_file(dir / "new" / "t.fpt", w / ".t.dbf.tmp-999999-2.fpt");
        std::string record = "xbase file set 1\nrename\t.t.dbf.tmp-999999-1.dbf\tt.dbf\nrename\t.t.dbf.tmp-999999-2.fpt\tt.fpt\n";
        if (complete) {
            write_file(w / ".t.dbf.pending", record + "commit\n");
            fs::rename(w / ".t.dbf.tmp-999999-1.dbf", w / "t.dbf");   // killed after the first rename
        } else {
            write_file(w / ".t.dbf.pending", record.substr(0, 40));
        }
        EXPECT_TRUE(Table::exists(w / "t.dbf"));
        EXPECT_EQ(content(w / "t.dbf", "old", 5, "new", 3), complete ? "new" : "old");
        EXPECT_FALSE(fs::exists(w / ".t.dbf.pending"));
        EXPECT_FALSE(fs::exists(w / ".t.dbf.tmp-999999-2.fpt"));
    }
}
