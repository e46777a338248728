// ScratchTable: a scratch table takes the place of a stray table of its
// name, is not taken over while in use and leaves nothing behind.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/scratch_table.h"
#include "xbase/table.h"
#include "xbase/table_files.h"

using namespace testsupport;
using namespace xbase;

namespace {

std::vector<std::string> file_names(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.filename().string());
    return out;
}

TableDef werteDef() {
    return {.fields = {numeric_field("lab_id", 8), memo_field("notiz")}};
}

}  // namespace

TEST(ScratchTable, ReplacesAStrayTableOfItsNameAndIsNotTakenOverInUse) {
    TempDir dir;
    const fs::path path = dir / "arbeit.dbf";
    // What a crash left behind: a table of another structure with memo and index.
    {
        Table alt = Table::create(path, werteDef());
        alt.set_tags({TagDef{"lab_id", "lab_id", "", false, false, false}});
        alt.append({{"lab_id", 5}, {"notiz", "alt"}});
    }
    {
        ScratchTable scratch(path, {.fields = {char_field("param", 10)}});
        EXPECT_EQ(scratch.table().record_count(), 0u);
        EXPECT_EQ(scratch.table().fields().size(), 1u);
        EXPECT_FALSE(scratch.table().index_path());
        scratch.table().append({{"param", "bz"}});
        EXPECT_EQ(file_names(table_files(path)), (std::vector<std::string>{"arbeit.dbf"}));
        // A scratch table in use is not taken over by a second one of the same name.
        EXPECT_THROW(ScratchTable(path, {.fields = {char_field("param", 10)}}), Error);
        EXPECT_EQ(scratch.table().record(1).text("param"), "bz");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}
