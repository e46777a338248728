// Asking again for the tags a table's .cdx already holds: the engine keeps
// a file it wrote itself while neither the table nor the index has changed
// since, and builds anew as soon as either file was written to by anyone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;

const TagDef kName{"NAME", "name"};

uint64_t inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
}

// Overwrites bytes in place, as another program would, keeping the size.
void patch(const fs::path& p, uint64_t at, const std::string& bytes) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A table "b", "c", "a" whose .cdx with tag NAME this process wrote and
// whose stamp is kept: the last index build happens a clock tick after the
// last write to the table.
fs::path stamped_table(const testsupport::TempDir& dir) {
    const fs::path dbf = dir / "namen.dbf";
    {
        Table t = Table::create(dbf, TableDef{{char_field("NAME", 4)}});
        for (const char* n : {"b", "c", "a"}) t.append({{"NAME", Value(std::string(n))}});
        t.set_tags({kName});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
    t.reindex();
    return dbf;
}

std::vector<uint32_t> order_of(const fs::path& dbf) {
    Table t = Table::open(dbf);
    return t.order("NAME").recnos();
}

TEST(IndexStamp, SameTagsOnAnUnchangedTableKeepTheFile) {
    testsupport::TempDir dir;
    const fs::path dbf = stamped_table(dir), cdx = dir / "namen.cdx";
    const uint64_t before = inode(cdx);
    // A file passed over keeps its stamp for the next request, and the next.
    for (int round = 0; round < 3; ++round) Table::open(dbf, {.mode = OpenMode::Exclusive}).set_tags({kName});
    {
        Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
        t.set_tags({kName});
        t.reindex();
    }
    EXPECT_EQ(inode(cdx), before);
    EXPECT_EQ(order_of(dbf), (std::vector<uint32_t>{3, 1, 2}));
    // Other tags are built.
    {
        Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
        t.set_tags({TagDef{"NAME", "name", "", true}});
    }
    EXPECT_NE(inode(cdx), before);
    EXPECT_EQ(order_of(dbf), (std::vector<uint32_t>{2, 1, 3}));
}

TEST(IndexStamp, AWriteToEitherFileBringsABuild) {
    for (bool to_table : {true, false}) {
        SCOPED_TRACE(to_table ? "table written" : "index written");
        testsupport::TempDir dir;
        const fs::path dbf = stamped_table(dir), cdx = dir / "namen.cdx";
        std::ifstream in(dbf, std::ios::binary);
        unsigned char head[12];
        in.read(reinterpret_cast<char*>(head), sizeof head);
        const uint64_t header = head[8] | head[9] << 8;
        // Record 3 "a" becomes "d" behind the engine's back; or the index
        // gets a byte it did not write.
        if (to_table) patch(dbf, header + 2 * 5 + 1, "d");
        else patch(cdx, fs::file_size(cdx) - 1, "\x7f");
        {
            Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
            t.set_tags({kName});
        }
        EXPECT_EQ(order_of(dbf), to_table ? (std::vector<uint32_t>{1, 2, 3}) : (std::vector<uint32_t>{3, 1, 2}));
    }
}

}  // namespace

namespace {

// Asking for the tags again after a table was written anew with its index
// (a pack): the writer's digest of the records tells. The same records keep
// the file, even written again with their own bytes or with another date;
// a changed record brings a build.
TEST(IndexStamp, TheSameRecordsKeepTheFileAfterWritesThatLeaveThem) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, uint64_t)> touch;   // dbf, header length
        bool rebuilt;
    };
    const std::vector<Case> cases = {
        {"nothing written", [](const fs::path&, uint64_t) {}, false},
        {"a record written with its own bytes", [](const fs::path& dbf, uint64_t h) { patch(dbf, h + 1, "b"); }, false},
        {"the date of the last change written", [](const fs::path& dbf, uint64_t) { patch(dbf, 1, "\x63\x01\x02"); }, false},
        {"a record changed", [](const fs::path& dbf, uint64_t h) { patch(dbf, h + 1, "x"); }, true},
        {"a record marked deleted", [](const fs::path& dbf, uint64_t h) { patch(dbf, h, "*"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path dbf = dir / "namen.dbf", cdx = dir / "namen.cdx";
        {
            Table t = Table::create(dbf, TableDef{{char_field("NAME", 4)}});
            for (const char* n : {"b", "c", "a"}) t.append({{"NAME", Value(std::string(n))}});
            t.set_tags({kName});
        }
        Table::open(dbf, {.mode = OpenMode::Exclusive}).pack();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));   // the touch moves the change time
        std::ifstream in(dbf, std::ios::binary);
        unsigned char head[12];
        in.read(reinterpret_cast<char*>(head), sizeof head);
        c.touch(dbf, head[8] | head[9] << 8);
        const uint64_t before = inode(cdx);
        {
            Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
            t.set_tags({kName});
        }
        EXPECT_EQ(inode(cdx) != before, c.rebuilt);
        Table t = Table::open(dbf);
        const std::vector<uint32_t> expected = std::string(c.what) == "a record changed"
                                                   ? std::vector<uint32_t>{3, 2, 1}
                                                   : std::vector<uint32_t>{3, 1, 2};
        if (std::string(c.what) != "a record marked deleted") EXPECT_EQ(t.order("NAME").recnos(), expected);
    }
}

}  // namespace
