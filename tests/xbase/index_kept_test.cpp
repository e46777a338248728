// The index the engine keeps through record changes is the one a build
// from scratch writes: after appends, key changes, deletes and recalls,
// memo writes and FOR clauses flipping, the .cdx the table leaves at its
// close holds the same tags and keys, byte for byte, as a fresh build of
// the same records. And asking for the same tags afterwards passes the
// file over instead of building it again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "xbase/date.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;

const std::vector<TagDef> kTags = {
    {.name = "NAME", .expression = "upper(name)"},
    {.name = "NRDAT", .expression = "str(nr,6)+dtos(dat)"},
    {.name = "LIVE", .expression = "name", .for_expression = "!deleted()"},
    {.name = "OKNAME", .expression = "name", .for_expression = "ok"},
    {.name = "NRDESC", .expression = "nr", .descending = true},
    {.name = "UNIQ", .expression = "upper(name)", .unique = true},
};

uint64_t inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

std::string name_of(int i) { return "n" + std::to_string((i * 37) % 23); }

// 200 records with repeated names and numbers, every seventh deleted, a
// memo in every fifth; tags built and the table closed.
void stamped_table(const fs::path& dbf) {
    Table t = Table::create(dbf, TableDef{{char_field("NAME", 8), numeric_field("NR", 5), date_field("DAT"),
                                           logical_field("OK"), char_field("INFO", 6), memo_field("NOTIZ")}});
    for (int i = 1; i <= 200; ++i) {
        Record r = t.append({{"NAME", Value(name_of(i))},
                             {"NR", Value(i % 17)},
                             {"DAT", Value(Date::from_ymd(2020, 1 + i % 12, 1 + i % 28))},
                             {"OK", Value(i % 3 == 0)}});
        if (i % 5 == 0) r.set("NOTIZ", Value("memo " + std::to_string(i)));
        if (i % 7 == 0) r.remove();
    }
    t.set_tags(kTags);
}

// The index a build from scratch writes for the records of `dbf`.
std::string fresh_build(const fs::path& dbf, const testsupport::TempDir& dir) {
    const fs::path copy = dir / "frisch.dbf";
    fs::copy_file(dbf, copy);
    fs::copy_file(fs::path(dbf).replace_extension(".fpt"), dir / "frisch.fpt");
    Table::open(copy, {OpenMode::Exclusive, /*without_missing_index=*/true}).set_tags(kTags);
    return testsupport::read_file(dir / "frisch.cdx");
}

TEST(IndexKept, ChangedRecordsLeaveTheIndexAFreshBuildWrites) {
    struct Case {
        const char* what;
        std::function<void(Table&)> change;
    };
    const std::vector<Case> cases = {
        {"records appended", [](Table& t) {
             for (int i = 0; i < 3; ++i) t.append({{"NAME", Value("neu" + std::to_string(i))}, {"NR", Value(99 - i)}});
         }},
        {"a key field changed", [](Table& t) { t.record(2).set("NAME", Value("anders")); }},
        {"a field no tag reads changed", [](Table& t) { t.record(3).set("INFO", Value("x")); }},
        {"a record deleted and one recalled", [](Table& t) {
             t.record(1).remove();
             t.record(7).recall();
         }},
        {"memos written in place and anew", [](Table& t) {
             t.record(5).set("NOTIZ", Value("kurz"));
             t.record(6).set("NOTIZ", Value(std::string(2000, 'm')));
         }},
        {"the FOR clause of a record flipped", [](Table& t) { t.record(4).set("OK", Value(true)); }},
        {"many keys changed in one go", [](Table& t) {
             for (uint32_t r = 1; r <= 200; r += 2) t.record(r).set({{"NR", Value(static_cast<int>(r % 11))}});
         }},
        {"changes, appends and deletes mixed", [](Table& t) {
             t.record(10).set({{"NAME", Value("zz")}, {"DAT", Value(Date::from_ymd(1999, 12, 31))}});
             t.append({{"NAME", Value("aa")}, {"OK", Value(true)}}).remove();
             t.record(14).recall();
             t.record(10).set("NAME", Value(name_of(10)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path dbf = dir / "werte.dbf", cdx = dir / "werte.cdx";
        stamped_table(dbf);
        {
            Table t = Table::open(dbf);
            c.change(t);
        }
        const std::string kept = testsupport::read_file(cdx);
        EXPECT_EQ(kept, fresh_build(dbf, dir));
        // A rebuild asking for the same tags passes the file over.
        const uint64_t before = inode(cdx);
        Table::open(dbf, {.mode = OpenMode::Exclusive}).set_tags(kTags);
        EXPECT_EQ(inode(cdx), before);
        EXPECT_EQ(testsupport::read_file(cdx), kept);
    }
}

// A table written behind the engine's back before the first change: the
// stamp no longer holds then, and a change that moves no key does not
// make it hold again.
TEST(IndexKept, AWriteBehindTheEnginesBackBeforeTheChangesBringsABuild) {
    testsupport::TempDir dir;
    const fs::path dbf = dir / "werte.dbf", cdx = dir / "werte.cdx";
    stamped_table(dbf);
    {
        // Record 1's name becomes "zzz" in the file alone.
        std::string bytes = testsupport::read_file(dbf);
        const size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
        bytes.replace(header + 1, 3, "zzz");
        testsupport::write_file(dbf, bytes);
    }
    {
        Table t = Table::open(dbf);
        t.record(3).set("INFO", Value("x"));
    }
    const uint64_t before = inode(cdx);
    Table::open(dbf, {.mode = OpenMode::Exclusive}).set_tags(kTags);
    EXPECT_NE(inode(cdx), before);
    EXPECT_EQ(testsupport::read_file(cdx), fresh_build(dbf, dir));
}

}  // namespace
