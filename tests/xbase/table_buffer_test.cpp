// Buffered writes: record changes and appends stay in memory until the table
// commits; every handle in the process sees them at once, the file gets them
// in order, and a process killed before its commit leaves a table with all
// committed changes that another engine reads.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

#include "support/tabellen.h"
#include "support/test_support.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

constexpr uint32_t kRecords = 5000;   // several read-ahead blocks

fs::path make_table(const fs::path& p) {
    Table t = Table::create(p, TableDef{{numeric_field("NR", 6), char_field("NAME", 20), memo_field("NOTIZ")}});
    for (uint32_t n = 1; n <= kRecords; ++n) t.append({{"NR", n}, {"NAME", "alt" + std::to_string(n)}});
    return p;
}

// What the file itself holds: the header's record count and a record's NAME,
// read past the engine.
struct OnDisk {
    uint32_t count;
    std::string name;
};
OnDisk on_disk(const fs::path& p, uint32_t recno) {
    auto f = os::File::open_existing(p, true);
    unsigned char head[12];
    f->read_some(head, sizeof head, 0);
    const uint16_t header_length = os::le16(head + 8), record_length = os::le16(head + 10);
    std::string name(20, '\0');
    f->read_some(name.data(), name.size(), header_length + uint64_t{recno - 1} * record_length + 1 + 6);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return {os::le32(head + 4), name};
}

// Runs `work` in a child, which must end it with die(): killed with its
// tables still open.
void die() { ::raise(SIGKILL); }
void run_and_die(const std::function<void()>& work) {
    pid_t pid = ::fork();
    if (pid == 0) {
        try {
            work();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed before the kill";
}

}  // namespace

TEST(TableBuffer, ChangesAreSharedAtOnceAndReachTheFileOnCommit) {
    TempDir dir;
    fs::path p = make_table(dir / "t.dbf");
    Table a = Table::open(p);
    Table b = Table::open(p);
    a.record(7).set({{"NAME", "neu7"}, {"NOTIZ", "Notiz sieben"}});
    a.append({{"NR", kRecords + 1}, {"NAME", "angehaengt"}});
    b.append({{"NR", kRecords + 2}, {"NAME", "von b"}});
    // The other handle sees both at once, with one count for both handles.
    EXPECT_EQ(b.record(7).text("NAME"), "neu7");
    EXPECT_EQ(b.record(7).memo("NOTIZ"), "Notiz sieben");
    EXPECT_EQ(a.record_count(), kRecords + 2);
    EXPECT_EQ(b.record_count(), kRecords + 2);
    EXPECT_EQ(a.record(kRecords + 2).text("NAME"), "von b");
    // The file has neither yet: no write per record, no header per append.
    EXPECT_EQ(on_disk(p, 7).name, "alt7");
    EXPECT_EQ(on_disk(p, 7).count, kRecords);

    commit_open_tables();
    EXPECT_EQ(on_disk(p, 7).name, "neu7");
    EXPECT_EQ(on_disk(p, 7).count, kRecords + 2);
    std::vector<std::string> rows = fixture::pythonLiest(p);
    ASSERT_EQ(rows.size(), kRecords + 2);
    EXPECT_NE(rows[6].find("name=neu7"), std::string::npos) << rows[6];
    EXPECT_NE(rows[6].find("notiz=Notiz sieben"), std::string::npos) << rows[6];
    EXPECT_NE(rows.back().find("name=von b"), std::string::npos) << rows.back();

    // Closing the last handle writes what was changed after the commit.
    b.record(kRecords).set("NAME", "zuletzt");
    a.close();
    EXPECT_EQ(on_disk(p, kRecords).name, std::string("alt") + std::to_string(kRecords));
    b.close();
    EXPECT_EQ(on_disk(p, kRecords).name, "zuletzt");
}

// A walk that changes every record and is killed: what was committed is in
// the file, the rest is lost as a whole, and the table stays readable.
TEST(TableBuffer, KillBeforeCommitLosesOnlyTheUncommittedChanges) {
    TempDir dir;
    fs::path p = make_table(dir / "t.dbf");
    run_and_die([&] {
        Table t = Table::open(p);
        for (uint32_t n = 1; n <= kRecords / 2; ++n) t.record(n).set("NAME", "neu" + std::to_string(n));
        t.append({{"NR", kRecords + 1}, {"NAME", "bestaetigt"}, {"NOTIZ", "mit Notiz"}});
        commit_open_tables();
        t.record(kRecords).set("NAME", "verloren");
        t.append({{"NR", kRecords + 2}, {"NAME", "verloren"}});
        die();
    });
    std::vector<std::string> rows = fixture::pythonLiest(p);
    ASSERT_EQ(rows.size(), kRecords + 1);
    Table t = Table::open(p);
    ASSERT_EQ(t.record_count(), kRecords + 1);
    for (uint32_t n : {1u, 700u, kRecords / 2}) EXPECT_EQ(t.record(n).text("NAME"), "neu" + std::to_string(n));
    EXPECT_EQ(t.record(kRecords / 2 + 1).text("NAME"), "alt" + std::to_string(kRecords / 2 + 1));
    EXPECT_EQ(t.record(kRecords).text("NAME"), "alt" + std::to_string(kRecords));
    EXPECT_EQ(t.record(kRecords + 1).memo("NOTIZ"), "mit Notiz");
}

// Buffered changes of several tables reach the files in the order they were
// made: a record copied into one table before it is marked deleted in
// another is in the file before the deletion, whether or not the source
// already held a buffered change when the copy was made. The child is
// killed once the source's changed block was written as its walk moved on.
TEST(TableBuffer, TablesCommitInTheOrderOfTheirChanges) {
    for (bool quelleGeaendert : {false, true}) {
        SCOPED_TRACE(quelleGeaendert ? "the source buffers first" : "the copy is the first change");
        TempDir dir;
        fs::path quelle = make_table(dir / "quelle.dbf");
        fs::path ziel = make_table(dir / "ziel.dbf");
        run_and_die([&] {
            Table q = Table::open(quelle);
            Table z = Table::open(ziel);
            if (quelleGeaendert) {
                q.record(1).text("NAME");                    // a block of the first records
                q.record(2).set({{"NAME", "geaendert"}});   // changed in that block
            }
            z.append({{"NR", 1}, {"NAME", "kopie von 1"}});
            q.record(1).remove();              // the source goes only after its copy
            q.record(kRecords).text("NAME");   // the walk moves on: the changed block is written
            die();
        });
        const std::vector<std::string> quellzeilen = fixture::pythonLiest(quelle);
        ASSERT_EQ(quellzeilen.front().substr(0, 1), "*") << quellzeilen.front();
        const std::vector<std::string> kopie = fixture::pythonLiest(ziel);
        ASSERT_EQ(kopie.size(), kRecords + 1);
        EXPECT_NE(kopie.back().find("name=kopie von 1"), std::string::npos) << kopie.back();
    }
}

// Tables filled on several threads at once: a commit on one thread writes
// only the buffers its own thread filled. Another thread's buffers change
// under it while it writes, so touching them loses or shifts records.
TEST(TableBuffer, ACommitLeavesOtherThreadsBuffersToThem) {
    TempDir dir;
    constexpr uint32_t kEach = 20000;
    const auto fill = [&](const std::string& name, bool commit_all) {
        Table t = Table::create(dir / (name + ".dbf"), TableDef{{numeric_field("NR", 6), char_field("NAME", 20)}});
        for (uint32_t n = 1; n <= kEach; ++n) {
            t.append({{"NR", n}, {"NAME", name + std::to_string(n)}});
            if (commit_all) commit_open_tables();
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.emplace_back(fill, "a", false);
        threads.emplace_back(fill, "b", true);
        threads.emplace_back(fill, "c", false);
    }
    for (const std::string name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        Table t = Table::open(dir / (name + ".dbf"));
        ASSERT_EQ(t.record_count(), kEach);
        uint32_t wrong = 0;
        for (Record r : t.records())
            if (r.deleted() || r.integer("NR") != r.recno() || r.text("NAME") != name + std::to_string(r.recno()))
                ++wrong;
        EXPECT_EQ(wrong, 0u);
    }
}
