// Shared and exclusive opens with operating-system locks: one attempt, no
// waiting, conflicts inside this process and with other processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

// The handle is closed when the function returns, so callers start with a table that nobody holds
// and that has one record.
fs::path small_table(const TempDir& dir) {
    fs::path p = dir / "pat.dbf";
    Table t = Table::create(p, TableDef{{numeric_field("PAT_NR", 6), char_field("NAME", 20), memo_field("NOTIZ")}});
    t.append({{"PAT_NR", 1}, {"NAME", "Erste"}, {"NOTIZ", "eins"}});
    return p;
}

// Tries one open and drops the handle at once, so a successful probe leaves no lock behind.
// InvalidArgument stands for success here.
ErrorKind open_error(const fs::path& p, OpenMode mode) {
    try {
        Table::open(p, OpenOptions{mode});
    } catch (const Error& e) {
        return e.kind();
    }
    return ErrorKind::InvalidArgument;   // opened
}

// Opens the table in a child process; its exit status tells what happened.
int open_in_child(const fs::path& p, OpenMode mode) {
    pid_t pid = ::fork();
    // The child has to leave through _exit: if it returned or threw, it would run the rest of the
    // test a second time.
    if (pid == 0) {
        int rc = 0;
        try {
            Table t = Table::open(p, OpenOptions{mode});
        } catch (const Error& e) {
            // 3 means the table was in use, 4 another xbase error and 5 any other exception; 0 is
            // a successful open.
            rc = e.kind() == ErrorKind::InUse ? 3 : 4;
        } catch (...) {
            rc = 5;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 99 stands for a child that was killed by a signal, and none of the codes above uses it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace

TEST(TableLocking, SharedHandlesCoexistAndSeeEachOthersChanges) {
    TempDir dir;
    fs::path p = small_table(dir);
    Table a = Table::open(p);
    Table b = Table::open(p);
    a.record(1).set("NAME", "Geaendert");
    EXPECT_EQ(b.record(1).text("NAME"), "Geaendert");
    b.append({{"PAT_NR", 2}});
    EXPECT_EQ(a.record_count(), 2u);
    // Both handles work on one and the same file object, so a change through one is seen by the
    // other without reopening.
    EXPECT_EQ(&a.file(), &b.file());
    EXPECT_EQ(open_error(p, OpenMode::Exclusive), ErrorKind::InUse);
    // Asked from another process as well, because a conflict within this one could be noticed
    // without any operating-system lock.
    EXPECT_EQ(open_in_child(p, OpenMode::Exclusive), 3);
    EXPECT_EQ(open_in_child(p, OpenMode::Shared), 0);
    a.close();
    EXPECT_EQ(open_error(p, OpenMode::Exclusive), ErrorKind::InUse);   // b still holds it
    b.close();
    // The probe reports InvalidArgument for an open that worked: the last shared handle is gone.
    EXPECT_EQ(open_error(p, OpenMode::Exclusive), ErrorKind::InvalidArgument);
}

TEST(TableLocking, ExclusiveHolderBlocksEveryOtherOpen) {
    TempDir dir;
    fs::path p = small_table(dir);
    Table x = Table::open(p, OpenOptions{OpenMode::Exclusive});
    EXPECT_EQ(open_error(p, OpenMode::Shared), ErrorKind::InUse);
    EXPECT_EQ(open_error(p, OpenMode::Exclusive), ErrorKind::InUse);
    EXPECT_EQ(open_in_child(p, OpenMode::Shared), 3);
    auto dump = run({bin("dbftool").string(), "dump", p.string()});
    EXPECT_EQ(dump.exit_code, 1);
    EXPECT_NE(dump.err.find("in use"), std::string::npos) << dump.err;
    // After a replacement of the files the lock holds on the new ones.
    x.record(1).remove();
    // The only record was just removed, so pack leaves an empty table.
    x.pack();
    EXPECT_EQ(x.record_count(), 0u);
    EXPECT_EQ(open_error(p, OpenMode::Shared), ErrorKind::InUse);
    EXPECT_EQ(open_in_child(p, OpenMode::Shared), 3);
    // Changing the fields rewrites the table as well, and the lock must hold after that too.
    x.add_field(char_field("NEU", 5));
    EXPECT_EQ(open_in_child(p, OpenMode::Shared), 3);
    x.close();
    EXPECT_EQ(open_in_child(p, OpenMode::Shared), 0);
}

TEST(TableLocking, ReplacingATableInUseFails) {
    TempDir dir;
    fs::path p = small_table(dir);
    fs::path q = dir / "ziel.dbf";
    // Closed at once so that the handle from create does not stand in the way of the shared one
    // below.
    Table::create(q, TableDef{{char_field("A", 3)}}).close();
    Table holder = Table::open(q);
    Table src = Table::open(p);
    // A shared handle on the target is enough to refuse both a copy onto it and a new table in its
    // place.
    EXPECT_THROW(src.copy_to(q), Error);
    EXPECT_THROW(Table::create(q, TableDef{{char_field("B", 3)}}), Error);
    // The refused create must not have touched the target, which still has its old field.
    EXPECT_EQ(holder.fields()[0].name, "A");
    EXPECT_THROW(src.pack(), Error);   // shared handle: pack needs exclusive use
}
