// A table written anew (structure change, pack, copy over a table with an
// index) gets its index with its new files: the same bytes a separate
// build of the new records gives, no second write of the index, and no
// build at all later while the records stay as they are. Also the counts
// of replacements and index writes, and a pending-renames record found
// again after its renames were done.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "support/test_support.h"
#include "xbase/change_counts.h"
#include "xbase/file_set.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

uint64_t inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

FieldDef varchar_field(const char* name, uint16_t length) {
    FieldDef f = char_field(name, length);
    f.type = 'V';
    return f;
}

// NR, NAME, a varchar, a memo; tags ascending, descending, unique, with a
// FOR clause, on the varchar, and one on a field the new structure drops.
const std::vector<TagDef> kTags = {
    {"NR", "nr"},
    {"NAMEAB", "upper(name)+str(nr,5)", "", true},
    {"NAMEUNI", "name", "", false, true},
    {"GROSS", "str(nr,5)", "nr > 500"},
    {"KURZ", "kurz"},
    {"ALT", "alt"},
};

fs::path make_table(const fs::path& dbf, uint32_t records) {
    Table t = Table::create(dbf, TableDef{{numeric_field("NR", 6), char_field("NAME", 12), varchar_field("KURZ", 8),
                                           memo_field("NOTIZ"), char_field("ALT", 4)},
                                          0x30});
    for (uint32_t n = 1; n <= records; ++n)
        t.append({{"NR", static_cast<int>((n * 7919) % 1000)},
                  {"NAME", "n" + std::to_string(n % 37)},
                  {"KURZ", std::string(n % 8, 'k')},
                  {"NOTIZ", n % 5 ? "" : "memo " + std::to_string(n)},
                  {"ALT", "a" + std::to_string(n % 3)}});
    t.set_tags(kTags);
    for (uint32_t n = 3; n <= records; n += 10) t.record(n).remove();
    return dbf;
}

// The index a separate build gives for the table's records as they are:
// the files copied elsewhere (no stamp is known there) and built again.
std::string rebuilt_index(const fs::path& dbf, const fs::path& elsewhere) {
    fs::create_directories(elsewhere);
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
        fs::path from = fs::path(dbf).replace_extension(ext);
        if (fs::exists(from)) fs::copy_file(from, elsewhere / ("t" + std::string(ext)));
    }
    {
        Table t = Table::open(elsewhere / "t.dbf", {.mode = OpenMode::Exclusive});
        std::vector<TagDef> tags;
        for (const auto& info : t.tags()) tags.push_back(info.def);
        t.set_tags({});
        t.set_tags(tags);
    }
    return read_file(elsewhere / "t.cdx");
}

std::vector<std::string> tag_names(const fs::path& dbf) {
    std::vector<std::string> names;
    for (const auto& info : Table::open(dbf).tags()) names.push_back(info.def.name);
    return names;
}

}  // namespace

TEST(TableRewriteIndex, TheNewIndexIsWrittenWithTheNewFilesAndIsNotBuiltAgain) {
    struct Case {
        const char* what;
        std::function<void(Table&)> op;
        std::vector<std::string> tags_after;
    };
    const std::vector<std::string> all = {"NR", "NAMEAB", "NAMEUNI", "GROSS", "KURZ", "ALT"};
    const std::vector<Case> cases = {
        {"pack", [](Table& t) { t.pack(); }, all},
        {"field added", [](Table& t) { t.add_field(char_field("NEU", 3)); }, all},
        {"field widened", [](Table& t) { t.alter_field("NAME", char_field("NAME", 20)); }, all},
        {"field dropped", [](Table& t) { t.drop_field("ALT"); }, {"NR", "NAMEAB", "NAMEUNI", "GROSS", "KURZ"}},
        {"records kept", [](Table& t) { t.keep_records({9, 2, 5}); }, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path dbf = make_table(dir / "t.dbf", 400);
        const TableWrites before = table_writes(dbf);
        {
            Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
            c.op(t);
            // The handle's orders are right at once.
            EXPECT_EQ(t.order("NR").recnos().size(), t.record_count());
        }
        const TableWrites after = table_writes(dbf);
        EXPECT_EQ(after.replacements, before.replacements + 1);
        EXPECT_EQ(after.index_writes, before.index_writes) << "the index is written once, with the set";
        EXPECT_EQ(tag_names(dbf), c.tags_after);
        EXPECT_EQ(read_file(dir / "t.cdx"), rebuilt_index(dbf, dir / "elsewhere"));

        // The whole-directory rebuilds ask for the same tags again: kept.
        const uint64_t cdx = inode(dir / "t.cdx");
        {
            Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
            std::vector<TagDef> tags;
            for (const auto& info : t.tags()) tags.push_back(info.def);
            t.set_tags(tags);
            t.reindex();
        }
        EXPECT_EQ(inode(dir / "t.cdx"), cdx);
        EXPECT_EQ(table_writes(dbf).index_writes, before.index_writes);
    }
}

TEST(TableRewriteIndex, CopyOverATableBuildsItsOwnTagsWithTheCopy) {
    TempDir dir;
    const fs::path source = make_table(dir / "s.dbf", 300);
    {
        Table target = Table::create(
            dir / "t.dbf", TableDef{{numeric_field("NR", 6), char_field("NAME", 12), char_field("NUR_HIER", 3)}, 0x30});
        target.set_tags({{"NAME", "name"}, {"WEG", "str(nr,6)+nur_hier"}});
    }
    const TableWrites before = table_writes(dir / "t.dbf");
    Table::open(source).copy_to(dir / "t.dbf");
    EXPECT_EQ(table_writes(dir / "t.dbf").replacements, before.replacements + 1);
    EXPECT_EQ(table_writes(dir / "t.dbf").index_writes, before.index_writes);
    EXPECT_EQ(tag_names(dir / "t.dbf"), std::vector<std::string>{"NAME"});
    EXPECT_EQ(Table::open(dir / "t.dbf").record_count(), 300u);
    EXPECT_EQ(read_file(dir / "t.cdx"), rebuilt_index(dir / "t.dbf", dir / "elsewhere"));
}

TEST(TableRewriteIndex, WritesAreCountedPerTableHoweverItsPathIsWritten) {
    TempDir dir;
    fs::create_directories(dir / "Sub");
    const fs::path dbf = make_table(dir / "Sub" / "Verlauf.DBF", 20);
    const TableWrites before = table_writes(dir / "Sub" / "verlauf.dbf");
    EXPECT_EQ(before.index_writes, 1u);   // set_tags of make_table
    Table::open(dbf, {.mode = OpenMode::Exclusive}).pack();
    const TableWrites after = table_writes(dir / "Sub" / ".." / "Sub" / "VERLAUF.dbf");
    EXPECT_EQ(after.replacements, before.replacements + 1);
    const auto all = all_table_writes();
    ASSERT_EQ(all.count(fs::absolute(dir / "Sub" / "verlauf.dbf")), 1u);
    EXPECT_EQ(all.at(fs::absolute(dir / "Sub" / "verlauf.dbf")), after);
    EXPECT_EQ(table_writes(dir / "Sub" / "nie.dbf"), TableWrites{});
}

// A record whose renames are done can be found again after a crash (its
// removal had not reached the disk). It removes the old set's files it
// names only as they were: a file written under such a name since stays.
TEST(TableRewriteIndex, ARecordFoundAgainRemovesOnlyTheFilesItNamedAsTheyWere) {
    for (bool written_since : {false, true}) {
        SCOPED_TRACE(written_since ? "index written since" : "old index still there");
        TempDir dir;
        const fs::path dbf = make_table(dir / "t.dbf", 50);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "t.cdx").c_str(), &st), 0);
        const std::string id = std::to_string(st.st_ino) + ":" +
                               std::to_string(int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec);
        if (written_since) {
            Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
            t.set_tags({{"NR", "nr"}});
        }
        write_file(pending_record_path(dbf), "xbase file set 1\nrename\t.t.dbf.tmp-999999-1.dbf\tt.dbf\nremove\tt.cdx\t" +
                                                  id + "\ncommit\n");
        Table t = Table::open(dbf);
        EXPECT_FALSE(fs::exists(pending_record_path(dbf)));
        EXPECT_EQ(t.record_count(), 50u);
        if (written_since) {
            EXPECT_EQ(tag_names(dbf), std::vector<std::string>{"NR"});
            EXPECT_EQ(t.order("NR").recnos().size(), 50u);
        } else {
            EXPECT_TRUE(tag_names(dbf).empty());
        }
    }
}
