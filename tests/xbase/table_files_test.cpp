// The engine's rules on a table's files and tags: which tags of another
// index a table can keep, the files that make up a table, and scratch
// tables that go with their memo and index files.
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"
#include "xbase/error.h"
#include "xbase/index.h"
#include "xbase/scratch_table.h"
#include "xbase/table.h"
#include "xbase/table_files.h"

using namespace testsupport;
using namespace xbase;

namespace {

std::vector<std::string> names(const std::vector<TagDef>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags) out.push_back(t.name);
    return out;
}

// Drops the folder but keeps order and spelling, so comparisons also test the order in which
// table_files lists them.
std::vector<std::string> file_names(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.filename().string());
    return out;
}

// One byte is enough, as table_files is tested on names and not on contents.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Number, date, text and memo side by side, so tag expressions can fail on a type as well as on a
// missing field, and the table gets a memo file.
TableDef visit_def() {
    return {.fields = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("ART", 2), memo_field("NOTIZ")}};
}

}  // namespace

TEST(FittingTags, KeepsTheTagsThatComputeOnTheFieldsInTheirOrder) {
    TempDir dir;
    Table t = Table::create(dir / "verlauf.dbf", visit_def());
    const std::vector<TagDef> old_index = {
        {"AUF_DAT", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "", false, false, false},
        {"GEWICHT", "STR(GEWICHT,5,1)", "", false, false, false},           // field the table lacks
        {"ART_DATUM", "ART+DTOS(AUF_DAT)", "", false, false, false},
        {"DATUM", "DTOS(ART)", "", false, false, false},                   // ART is text here
        {"NUR_ART", "PAT_NR", "ART", false, false, false},                 // FOR clause not logical
        {"AKTIV", "PAT_NR", "!DELETED()", false, false, false},
        {"AUF_DAT", "PAT_NR", "", false, false, false},                    // a second tag of that name
    };
    // Of the seven tags the first, third and sixth remain. When a name occurs twice the earlier
    // tag wins, so AUF_DAT keeps its two-field key.
    EXPECT_EQ(names(t.fitting_tags(old_index)), (std::vector<std::string>{"AUF_DAT", "ART_DATUM", "AKTIV"}));

    // Has to make the same choice as fitting_tags, checked by reading the tags back from the
    // table.
    t.set_fitting_tags(old_index);
    std::vector<TagDef> now;
    for (const auto& info : t.tags()) now.push_back(info.def);
    EXPECT_EQ(names(now), (std::vector<std::string>{"AUF_DAT", "ART_DATUM", "AKTIV"}));
    t.append({{"PAT_NR", 12}, {"AUF_DAT", Date::from_ymd(2024, 2, 29)}});
    // Finds the record by field values, which shows that the kept tag is maintained on append. Its
    // key is STR(12,6), four blanks and "12", followed by "20240229".
    EXPECT_TRUE(t.order("AUF_DAT").find(NamedValues{{"PAT_NR", 12}, {"AUF_DAT", Date::from_ymd(2024, 2, 29)}}));

    // The new list replaces the old tags, and nothing in it fits. The table then has no index file
    // at all, rather than an empty one.
    t.set_fitting_tags({{"GEWICHT", "GEWICHT", "", false, false, false}});
    EXPECT_TRUE(t.tags().empty());
    EXPECT_FALSE(t.index_path().has_value());
}

TEST(FittingTags, LetsAFailureToWriteTheIndexThrough) {
    TempDir dir;
    Table t = Table::create(dir / "verlauf.dbf", visit_def());
    // A directory of that name stops the file from being written even for a user whom permission
    // bits would not stop.
    fs::create_directory(dir / "verlauf.cdx");   // the index file cannot be written
    try {
        // The tag itself fits the table, so the failure cannot pass for a tag that was merely left
        // out.
        t.set_fitting_tags({{"PAT_NR", "PAT_NR", "", false, false, false}});
        ADD_FAILURE() << "an index that cannot be written was reported as written";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Io) << e.what();
    }
}

TEST(TableFiles, ListsTheFilesOfATableAsSpelledOnDisk) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> on_disk;
        std::vector<std::string> listed;
    };
    // "ab.fpt" begins with the same letter but belongs to another table. The leftovers case shows
    // that companions are listed even when the .dbf is gone.
    const Case cases[] = {
        {"table with memo and index", {"a.dbf", "a.fpt", "a.cdx", "ab.fpt"}, {"a.dbf", "a.fpt", "a.cdx"}},
        {"dBASE memo", {"a.dbf", "a.dbt"}, {"a.dbf", "a.dbt"}},
        {"letter case of another program", {"a.dbf", "A.FPT", "A.CDX"}, {"a.dbf", "A.FPT", "A.CDX"}},
        {"leftovers of a removed table", {"a.fpt", "a.cdx"}, {"a.fpt", "a.cdx"}},
        {"nothing there", {"b.dbf"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, named after the case, so a case name must be usable as a
        // directory name.
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        for (const auto& f : c.on_disk) touch(folder / f);
        EXPECT_EQ(file_names(table_files(folder / "a.dbf")), c.listed);
    }
}

TEST(ScratchTable, GoesWithItsMemoAndIndexFiles) {
    TempDir dir;
    const fs::path path = dir / "arbeit.dbf";
    {
        ScratchTable scratch(path, visit_def());
        scratch.table().set_tags({{"PAT_NR", "PAT_NR", "", false, false, false}});
        scratch.table().append({{"PAT_NR", 1}, {"NOTIZ", "a memo"}});
        scratch.table().flush();
        // All three files must exist at this point; otherwise the empty directory after the block
        // would prove nothing.
        EXPECT_EQ(file_names(table_files(path)),
                  (std::vector<std::string>{"arbeit.dbf", "arbeit.fpt", "arbeit.cdx"}));
    }
    // The whole directory is checked, so a temporary file under another name would be noticed too.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A scratch table another operation writes, left through an exception.
    Table source = Table::create(dir / "quelle.dbf", visit_def());
    source.set_tags({{"PAT_NR", "PAT_NR", "", false, false, false}});
    source.append({{"PAT_NR", 2}, {"NOTIZ", "another memo"}});
    const fs::path copy = dir / "kopie.dbf";
    try {
        // With a path alone no table is created: table() throws, and the object just removes
        // whatever is at that path when it goes.
        ScratchTable scratch(copy);
        EXPECT_THROW(scratch.table(), Error);
        source.copy_to(scratch.path());
        EXPECT_EQ(Table::open(scratch.path()).record(1).text("NOTIZ"), "another memo");
        // Unwinding destroys the scratch object before the handler runs, so its files are already
        // gone when they are looked for below.
        throw std::runtime_error("the step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(table_files(copy).empty());
    // The source lies in the same directory and must keep its .dbf, .fpt and .cdx.
    EXPECT_EQ(table_files(dir / "quelle.dbf").size(), 3u);
}
